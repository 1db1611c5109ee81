/*
 * Builds the disk summary in two passes and shows it in a window. The first pass reads the
 * catalog's summary table through the filter, adds up the totals, measures the columns and writes
 * each accepted volume's tag and slack to a work table. The second is a query that joins this
 * table to the summary again, sorted, and feeds the grid, the memo, the full view and the printer.
 * The spec must be set before CreateReport, which must succeed before the window is shown. The
 * work table lives as long as the window, and closing drops it.
 */
#include "reports/summary/SummaryReportScreenForm.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <set>
#include <utility>

#include "catalog/CatalogOperations.h"
#include "catalog/CatalogStore.h"
#include "catalog/Globals.h"
#include "catalog/ProgressForm.h"
#include "catalog/TextHelpers.h"
#include "controls/entry/CtlController.h"
#include "controls/entry/CtlEntryField.h"
#include "controls/entry/CtlState.h"
#include "controls/grid/CtlDbPictureField.h"
#include "controls/kit/CoolGauge.h"
#include "dbsql/components/DbQuery.h"
#include "dbsql/components/DbTable.h"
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
#include "reports/filereport/ReportCriteria.h"
#include "reports/output/ReportButtonRow.h"
#include "reports/output/ReportWindowParts.h"
#include "sysutil/UtStrS.h"

namespace reports {

using namespace framework;

namespace {

// The size and count masks are also used to measure text, so a changed mask changes the column
// widths with it.
constexpr const char* kSummarySizeFormat = "#,###,###,###,##0";
constexpr const char* kSummaryCountFormat = "###,###,##0";
constexpr const char* kSummaryTotalFormat = "###,###,###,###,##0";

// Item N: its heading, its field in the joined rows, its name in the sort clause, and its grid
// alignments.
struct TSummaryItemInfo {
    // GridField and SortName differ for the serial number and the comment: the grid shows
    // calculated texts, which the database does not know, so sorting has to name the stored fields
    // behind them.
    const char* Heading;
    const char* GridField;
    const char* SortName;
    TAlignment Cell;
    TAlignment Title;
};
// The position in this table is the item number less one, as in Spec.Op, Spec.ColumnPos and
// Spec.SortSpec. Reordering it would change the meaning of each of them.
constexpr TSummaryItemInfo kSummaryItemInfo[kSummaryItems] = {
    {"Catalog Volume ID", "CatalogVolumeLabel", "CatalogVolumeLabel", taLeftJustify, taLeftJustify},
    {"Actual Volume ID", "ActualVolumeLabel", "ActualVolumeLabel", taLeftJustify, taLeftJustify},
    {"Serial Number", "SerialNumberStr", "SerialNumber", taCenter, taCenter},
    {"First Cataloged", "DateFirstCataloged", "DateFirstCataloged", taCenter, taCenter},
    {"Last Cataloged", "DateLastCataloged", "DateLastCataloged", taCenter, taCenter},
    {"Disk Size", "DiskSize", "DiskSize", taRightJustify, taCenter},
    {"Cluster Size", "DiskClusterSize", "DiskClusterSize", taRightJustify, taCenter},
    {"Space Used", "DiskUsed", "DiskUsed", taRightJustify, taCenter},
    {"Free Space", "DiskFree", "DiskFree", taRightJustify, taCenter},
    {"Slack %", "SlackSpace", "SlackSpace", taRightJustify, taCenter},
    {"Files On Disk", "FilesOnDisk", "FilesOnDisk", taRightJustify, taCenter},
    {"Files In Arcs", "FilesInArchives", "FilesInArchives", taRightJustify, taCenter},
    {"Drv", "CatalogedFrom", "CatalogedFrom", taCenter, taCenter},
    {"Comment", "CommentStr", "Comment", taLeftJustify, taLeftJustify},
};
// The text-file columns that are measured (items 4 to 9 and 14) start at their headings' lengths.
constexpr std::pair<int, int> kSummaryStartChars[] = {{4, 15}, {5, 14}, {6, 9}, {7, 12},
                                                      {8, 10}, {9, 10}, {14, 7}};

// Each line names a component and its property, so these must match the names given with SetName
// in the constructor, or the setting is no longer kept.
constexpr const char* kSummaryStoredProperties =
    "ExpandComment.Checked\n"
    "ShowTotals.Checked\n"
    "SummaryReportGrid.Font\n"
    "SummaryReportGrid.TitleFont\n"
    "DBMemo1.Font\n";

// "1A2B-3C4D", or empty when the stored serial number is blank.
std::string SerialNumberText(TField& Field) {
    // Blank is tested on the text because a blank number read as an integer could not be told from
    // a stored zero.
    if (Trim(Field.AsString()).empty()) return "";
    std::string hex = sysutil::LongToHexText(static_cast<uint32_t>(Field.AsInteger()));
    return hex.insert(4, "-");
}

// The persistent fields of the report query: the result table's two, the summary's as the table
// defines them (the tag as a plain integer), and the two calculated texts.
void AddSummaryQueryFields(TDataSet& Target, const TFieldDefs& Defs) {
    // Persistent fields fix the types and formats before the query is opened. They start from an
    // empty list, so a repeated call would not add a field twice.
    Target.Fields.Clear();
    Target.AddField<TIntegerField>("STag", fkData, 0);
    Target.AddField<TFloatField>("SlackSpace", fkData, 0)->DisplayFormat = "##0.00";
    for (int i = 0; i < Defs.Count(); ++i) {
        const TFieldDef& def = *Defs[i];
        // The tag numbers itself in the summary table, but the query merely reads it, so a plain
        // integer field is enough.
        const TFieldType type = def.DataType == ftAutoInc ? ftInteger : def.DataType;
        auto field = CreateFieldOfType(type);
        field->FieldName = def.Name;
        if (def.Size > 0) field->SetSize(def.Size);
        if (auto* bcd = dynamic_cast<TBCDField*>(field.get())) bcd->Precision = def.Precision;
        TField* added = Target.AddField(std::move(field));
        // Set first as the general format of the BCD sizes; the two file counts then get their own
        // format below, whatever their type.
        if (type == ftBCD) added->DisplayFormat = kSummarySizeFormat;
        if (def.Name == "FilesOnDisk" || def.Name == "FilesInArchives")
            added->DisplayFormat = "#,###,###,##0";
    }
    // Nine characters hold eight hex digits and the dash. Both texts are filled in by
    // QueryCalcFields for each row.
    Target.AddField<TStringField>("SerialNumberStr", fkCalculated, 9);
    Target.AddField<TStringField>("CommentStr", fkCalculated, 200);
}

// Common base of the ready-made reports: every volume label matches "*", nine columns are shown
// and one item is sorted on.
TSummaryReportSpec AllDisksSpec(const char* Title, int SortItem, uint8_t Direction) {
    TSummaryReportSpec spec;
    spec.ReportTitle = Title;
    spec.Op[0] = rcMatches;
    spec.VolumeLabelSpec = "*";
    const int columns[] = {1, 13, 6, 8, 9, 10, 11, 5, 14};
    // The list gives items in display order, and the loop turns it into a position per item. Item
    // 13, second in the list, gets ColumnPos[12] = 2; items not listed keep the spec's initial
    // value.
    for (size_t p = 0; p < std::size(columns); ++p) spec.ColumnPos[size_t(columns[p] - 1)] = uint8_t(p + 1);
    // Priority 1 with the given direction, where 1 is ascending and 2 descending, as
    // SummaryOrderBy reads them.
    spec.SortSpec[size_t(SortItem - 1)] = {1, Direction};
    return spec;
}

}  // namespace

TSummaryReportSpec DiskSummaryByVolumeSpec() {
    return AllDisksSpec("Disk Summary Report - All Disks Sorted By Cataloged Volume ID", 1, 1);
}

TSummaryReportSpec DiskSummaryByFreeSpaceSpec() {
    return AllDisksSpec("Disk Summary Report - All Disks Sorted By Descending Free Space", 9, 2);
}

// Slack is the share of the occupied space that files do not fill. With size 1000, free 200 and
// used 700, 800 is occupied and 100 of it unfilled, which gives 12.5. The first test also keeps
// the divisor above zero, so a volume of size zero yields 0.
double VolumeSlack(double Size, double Free, double Used) {
    if (Free >= Size || Used > Size) return 0;
    return ((Size - Free) - Used) / (Size - Free) * 100;
}

// Works on the sums and so weighs volumes by their occupied space. A volume of size 1000, free
// 200, used 700 (12.5%) and a full one of size 100 (0%) give 100 / 900 = 11.1, not the average
// 6.25.
long double TotalSlack(int64_t Size, int64_t Used, int64_t Free) {
    if (Free >= Size || Size < Used) return 0;
    const long double occupied = static_cast<long double>(Size) - static_cast<long double>(Free);
    return (occupied - static_cast<long double>(Used)) / occupied * 100;
}

// Collects the keys by rising priority. Item 9 with {1, 2} and item 1 with {2, 1} give "Order By
// DiskFree DESC, CatalogVolumeLabel ASC". Items sharing a priority follow in item order, a
// priority outside 1 to 14 or an unknown direction is skipped, and no keys give an empty string.
std::string SummaryOrderBy(const std::array<TSortKeySpec, kSummaryItems>& SortSpec) {
    std::string clause;
    for (int priority = 1; priority <= kSummaryItems; ++priority)
        for (int item = 1; item <= kSummaryItems; ++item) {
            const TSortKeySpec& key = SortSpec[size_t(item - 1)];
            if (key.Priority != priority || (key.Direction != 1 && key.Direction != 2)) continue;
            clause += clause.empty() ? "Order By " : ", ";
            clause += kSummaryItemInfo[item - 1].SortName;
            clause += key.Direction == 1 ? " ASC" : " DESC";
        }
    return clause;
}

std::vector<std::string> SummaryReportSql(const std::string& ResultTableName, const std::string& CatalogName,
                                          const std::string& OrderBy, bool ResultInMemory) {
    // A catalog open read-only: the result table and the query's answer are kept in memory.
    std::vector<std::string> lines{
        "Select * " + std::string(ResultInMemory ? "Into MEMORY From MEMORY " : "From ") + "\"" +
        ResultTableName + "\", \"" + catalog::QuoteForSql(CatalogName) + "_SUM\" Where (STag = Tag)"};
    // The NOCASE word follows the sort clause, so it is added only when there is one; on its own
    // it would have nothing to qualify.
    if (!OrderBy.empty()) lines.push_back(OrderBy + " NOCASE");
    return lines;
}

// Returns the shown window, or null if the user cancelled. The window frees itself when closed,
// through caFree in FormClose, so the caller must not free it or rely on the pointer after that.
TSummaryReportScreenForm* RunSummaryReport(const TSummaryReportSpec& Spec) {
    auto* form = TCustomForm::Create<TSummaryReportScreenForm>(Application);
    // The spec has to be in place first, since CreateReport takes the filter, the columns and the
    // sort order from it.
    form->Spec = Spec;
    bool built = false;
    try {
        built = form->CreateReport();
    } catch (...) {
        form->Free();
        throw;
    }
    if (!built) {
        form->Free();
        return nullptr;
    }
    form->Show();
    return form;
}

// ---- the window ---------------------------------------------------------------------------------

TSummaryReportScreenForm::TSummaryReportScreenForm(TComponent* AOwner) : TForm(AOwner) {
    SetCaption("Disk Summary Report");
    Position = poScreenCenter;
    SetBounds(Left(), Top(), 600, 437);
    Constraints().SetMinWidth(600);
    Constraints().SetMinHeight(250);

    Store = NewComponent<entry::TCtlRegistryStore>(this);
    Store->SetName("Store");
    SummaryTable = NewComponent<dbsql::TDbTable>(this);
    SummaryTable->SetName("SummaryTable");
    ResultTable = NewComponent<dbsql::TDbTable>(this);
    ResultTable->SetName("ResultTable");
    Query = NewComponent<dbsql::TDbQuery>(this);
    Query->SetName("Query");
    DataSource1 = NewComponent<TDataSource>(this);
    DataSource1->SetName("DataSource1");
    DataSource1->SetDataSet(Query);
    // The grid and the memo are for reading; without this, typing in them could put the query into
    // edit mode.
    DataSource1->AutoEdit = false;

    // The filter is attached to the summary table and not to the query. Rejected volumes get no
    // row in the work table, and the join then leaves them out.
    SummaryTable->SetFilteredValue(true);
    SummaryTable->SetOnFilterRecordValue(
        [this](TDataSet* D, bool& Accept) { SummaryTableFilterRecord(D, Accept); });
    Query->OnCalcFields = [this](TDataSet* D) { QueryCalcFields(D); };
    // Called while the query runs; it moves the gauge and passes a pressed Cancel on as Abort.
    Query->OnQueryProgress = [this](TObject*, uint16_t Percent, bool& Abort) {
        QueryQueryProgress(Percent, Abort);
    };

    // ---- bottom row: options and buttons
    Panel2 = NewComponent<TPanel>(this);
    Panel2->SetName("Panel2");
    Panel2->SetParent(this);
    Panel2->SetAlign(alBottom);
    Panel2->SetHeight(44);
    Panel2->SetCaption("");
    auto checkBox = [this](const char* Name, const char* Caption, int Top, bool Checked) {
        return NewReportCheckBox(*this, *Panel2, Name, Caption, Top, Checked);
    };
    ShowTotals = checkBox("ShowTotals", "Show Totals", 4, true);
    ExpandComment = checkBox("ExpandComment", "Expand Comment", 22, false);
    ShowTotals->OnClick = [this](TObject*) { ShowTotalsClick(); };
    ExpandComment->OnClick = [this](TObject*) { ExpandCommentClick(); };
    TReportButtonRow buttons(*this, *Panel2, &HelpContext, 128, 8, 74, 77);
    FontBtn = buttons.Add("FontBtn", bkCustom, "Chg &Font");
    ViewBtn = buttons.Add("ViewBtn", bkCustom, "Full &View");
    PrintBtn = buttons.Add("PrintBtn", bkCustom, "&Print");
    ToDiskBtn = buttons.Add("ToDiskBtn", bkCustom, "&To Disk");
    CloseBtn = buttons.Add("CloseBtn", bkClose);
    HelpBtn = buttons.Add("HelpBtn", bkHelp);
    FontBtn->OnClick = [this](TObject*) { FontBtnClick(); };
    ViewBtn->OnClick = [this](TObject*) { ViewBtnClick(); };
    PrintBtn->OnClick = [this](TObject*) { PrintBtnClick(); };
    ToDiskBtn->OnClick = [this](TObject*) { ToDiskBtnClick(); };

    const char* headings[6] = {"Total Disks", "Total Files", "Slack %",
                               "Total Space", "Total Used",  "Total Free"};

    // ---- the totals in one row
    const char* names1[6] = {"TotDisks1", "TotFiles1", "TotSlack1", "TotSize1", "TotUsed1", "TotFree1"};
    // The byte totals' boxes widen to the widest figure a catalog's totals reach, 17 characters;
    // the counts' boxes are narrower, so that the row still fits the smallest window.
    const char* widest[6] = {"", "", "", "8,888,888,888,888", "8,888,888,888,888", "8,888,888,888,888"};
    // The row's parts are kept in FTotalsRow for centring, and are also given their own members so
    // that FormShow can fill the captions.
    FTotalsRow = NewReportTotalsRow(*this, *this, headings, names1, 83, widest);
    TotalPanel = FTotalsRow.Panel;
    TotalPadLeft1Panel = FTotalsRow.PadLeft;
    Bevel0 = FTotalsRow.FirstLine;
    Bevel6 = FTotalsRow.LastLine;
    TotDisks1 = FTotalsRow.Values[0];
    TotFiles1 = FTotalsRow.Values[1];
    TotSlack1 = FTotalsRow.Values[2];
    TotSize1 = FTotalsRow.Values[3];
    TotUsed1 = FTotalsRow.Values[4];
    TotFree1 = FTotalsRow.Values[5];

    // ---- the expanded form: totals at the left, the whole comment at the right
    const TReportCommentPanel comment = NewReportCommentPanel(*this, *this, "TCPanel", 106);
    TCPanel = comment.Panel;
    TCPanelPadLeft = comment.PadLeft;
    TCTotPanel = comment.Totals;
    TCPanelPadRight = comment.PadRight;
    const char* headings2[6] = {
        "Total Disks:", "Total Files:", "Slack %:", "Total Space:", "Total Used:", "Total Free:"};
    const char* names2[6] = {"TotDisks2", "TotFiles2", "TotSlack2", "TotSize2", "TotUsed2", "TotFree2"};
    std::array<TLabel*, 6> values2{};
    TotalHeadings2.resize(6);
    AddStackedTotals(*this, *TCTotPanel, 4, 100, 106, 152, headings2, names2, TotalHeadings2, values2);
    TotDisks2 = values2[0];
    TotFiles2 = values2[1];
    TotSlack2 = values2[2];
    TotSize2 = values2[3];
    TotUsed2 = values2[4];
    TotFree2 = values2[5];
    DBMemo1 = NewReportMemo(*this, *TCPanel, "DBMemo1", DataSource1);

    // ---- the grid over the rest
    SummaryReportGrid = NewReportGrid(*this, *this, "SummaryReportGrid", DataSource1);

    FormState = NewComponent<entry::TCtlFormState>(this);
    FormState->SetName("FormState");
    FormState->SetStorage(Store);
    FormState->SetSection("TSummaryReportScreenForm");
    ComponentState = NewComponent<entry::TCtlComponentState>(this);
    ComponentState->SetName("ComponentState");
    ComponentState->SetStorage(Store);
    ComponentState->SetSection("TSummaryReportScreenForm");
    // The text is set after the components it names have been created above.
    ComponentState->StoredProperties().SetText(kSummaryStoredProperties);

    OnShow = [this](TObject*) { FormShow(); };
    OnClose = [this](TObject*, TCloseAction& Action) { FormClose(Action); };
    OnResize = [this](TObject*) { FormResize(); };
    // Centres the panels for the starting width. It needs the totals row and both pads, so it
    // comes after everything is built.
    FormResize();
}

TSummaryReportScreenForm::~TSummaryReportScreenForm() {
    // Detached first, so that a resize during destruction does not reach panels that are already
    // going away.
    OnResize = nullptr;
    CloseProgress();
    CloseReportView(ViewForm, ViewOpen);
}

// ---- building the report -----------------------------------------------------------------------

bool TSummaryReportScreenForm::CreateReport() {
    // Runs the stages in a fixed order: filter state, incomplete labels, the volume pass, grid
    // columns, query text and fields, then opening the query. It returns false if the user cancels
    // in either long stage and throws on an error; both paths go through undo.
    ShowProgress("Creating Report", true);
    // Counted at once and flagged in FCountTaken, so that undo or FormClose takes the count back,
    // but not both.
    ++catalog::OpenReportCount;
    FCountTaken = true;
    ReportSeq = catalog::OpenReportCount;
    // The count alone can repeat: with reports 1 and 2 open, closing the first and opening another
    // gives 2 again while the second's table still exists. The random part keeps the names apart.
    ResultSeed = framework::Random(2147483647);
    ResultTableName = "Results_" + std::to_string(ResultSeed) + "_" + std::to_string(ReportSeq);
    // Marked as this program's from before the table is made until it is deleted: another
    // program's clean-up of left-over work tables leaves it alone while the query runs.
    FResultMark.Hold(ResultTableName);
    // Puts back what a failed or cancelled build has taken: the progress window, the open table,
    // the work table with its mark, and the count. Clearing the flag keeps FormClose from lowering
    // the count a second time.
    auto undo = [this] {
        CloseProgress();
        SummaryTable->Close();
        DropResultTable();
        --catalog::OpenReportCount;
        FCountTaken = false;
    };
    try {
        // A malformed mask fails the build here, before any table is touched.
        FVolumeMask.reset();
        if (Spec.Op[0] == rcMatches || Spec.Op[0] == rcNotMatches) FVolumeMask.emplace(Spec.VolumeLabelSpec);
        // -1 means that the keywords are not split yet. KeywordsPass splits them when the first
        // volume needs them.
        KeywordCount = -1;
        Keywords.clear();
        // Must precede FindVolumes, which widens the first column for labels that will carry the
        // mark.
        FindIncompleteVolumes();
        if (!FindVolumes()) {
            undo();
            return false;
        }
        CloseProgress();
        ShowProgress("Setting Up The Report", true);
        Query->Close();
        Query->SetDatabaseName(catalog::CatalogDataFolder);
        TStringList& sql = Query->SQL();
        sql.Clear();
        QueryCancelled = false;
        // The columns can be built before the query opens because they need just field names and
        // the widths measured by FindVolumes.
        BuildGridColumns();
        for (const std::string& line :
             SummaryReportSql(ResultTableName, catalog::CurrentCatalogName, SummaryOrderBy(Spec.SortSpec),
                              catalog::TemporaryTablesInMemory()))
            sql.Add(line);
        // Added once, from the field definitions that the summary table took on in FindVolumes.
        // That table is closed by now, but its definitions are still used here.
        if (Query->Fields.Count() == 0) AddSummaryQueryFields(*Query, SummaryTable->FieldDefs);
        // Needs the label field, so it follows the adding of the fields.
        MarkIncompleteVolumes();
        try {
            // An aborted query raises EAbort, which here means that the user cancelled. Other
            // exceptions go to the outer handler and on to the caller.
            Query->Open();
        } catch (const EAbort&) {
            QueryCancelled = true;
        }
        CloseProgress();
        // Covers both ways a cancel shows up: through the exception, or through the flag set by
        // the progress handler if the query returned normally.
        if (QueryCancelled) {
            undo();
            return false;
        }
        return true;
    } catch (...) {
        undo();
        throw;
    }
}

// Goes once over the volumes the filter accepts, measuring, totalling and writing one work row for
// each. Returns false on a cancel, leaving the work table for the caller's undo to drop.
bool TSummaryReportScreenForm::FindVolumes() {
    SummaryTable->Close();
    SummaryTable->SetDatabaseName(catalog::CatalogDataFolder);
    SummaryTable->SetTableName(catalog::CurrentCatalogName + "_SUM");
    CreateResultTable();
    StartPixelWidths();
    ColumnCharWidth = {};
    // The other items stay at zero, which tells WidenColumns not to measure them in characters.
    for (auto [item, width] : kSummaryStartChars) ColumnCharWidth[size_t(item - 1)] = width;
    SummaryTable->Open();
    const int records = SummaryTable->RecordCount();
    // Reset here because the loop only adds to them.
    DiskCount = 0;
    FileTotal = 0;
    SizeTotal = UsedTotal = FreeTotal = 0;
    SlackTotal = 0;
    for (bool found = SummaryTable->FindFirst(); found; found = SummaryTable->FindNext()) {
        // Looked at once per volume; ProcessMessages at the end of the loop is what lets the
        // button press arrive.
        if (FProgress && FProgress->CancelPressed) {
            SummaryTable->Close();
            return false;
        }
        TDataSet& v = *SummaryTable;
        std::array<std::string, kSummaryItems> texts;
        for (int item = 1; item <= kSummaryItems; ++item) {
            // Items without a field of that name in the summary table, such as the calculated
            // texts, stay empty here and are filled in below where they are measured.
            TField* field = v.FindField(kSummaryItemInfo[item - 1].GridField);
            if (field) texts[size_t(item - 1)] = field->AsString();
        }
        texts[2] = SerialNumberText(*v.FieldByName("SerialNumber"));
        texts[3] = v.FieldByName("DateFirstCataloged")->DisplayText();
        texts[4] = v.FieldByName("DateLastCataloged")->DisplayText();
        const int64_t size = ReportFieldInt64(*v.FieldByName("DiskSize"));
        const int64_t used = ReportFieldInt64(*v.FieldByName("DiskUsed"));
        const int64_t free = ReportFieldInt64(*v.FieldByName("DiskFree"));
        texts[5] = FormatFloat(kSummarySizeFormat, double(size));
        texts[6] =
            FormatFloat(kSummarySizeFormat, double(ReportFieldInt64(*v.FieldByName("DiskClusterSize"))));
        texts[7] = FormatFloat(kSummarySizeFormat, double(used));
        texts[8] = FormatFloat(kSummarySizeFormat, double(free));
        // A fixed text of the expected widest form, since the slack is not yet in a field that
        // could be read.
        texts[9] = "999.99";
        texts[10] = FormatFloat(kSummaryCountFormat, v.FieldByName("FilesOnDisk")->AsFloat());
        texts[11] = FormatFloat(kSummaryCountFormat, v.FieldByName("FilesInArchives")->AsFloat());
        texts[13] = catalog::CommentFirstLine(v.FieldByName("Comment")->AsString());
        WidenColumns(texts, true);
        // The mark is not part of the stored label, so its extra width is measured apart.
        WidenForMark(texts[0]);

        // The tag ties this row to its volume in the join; name, sizes and dates are read from the
        // summary table again by the query.
        ResultTable->Append();
        ResultTable->FieldByName("STag")->SetAsInteger(v.FieldByName("Tag")->AsInteger());
        ResultTable->FieldByName("SlackSpace")
            ->SetAsFloat(VolumeSlack(v.FieldByName("DiskSize")->AsFloat(),
                                     v.FieldByName("DiskFree")->AsFloat(),
                                     v.FieldByName("DiskUsed")->AsFloat()));
        ResultTable->Post();

        ++DiskCount;
        FileTotal += v.FieldByName("FilesOnDisk")->AsInteger();
        SizeTotal += size;
        UsedTotal += used;
        FreeTotal += free;
        // The test for zero avoids a division by zero. The third accepted volume of 12 records
        // sets the gauge to 25.
        if (FProgress && records > 0)
            FProgress->ProgressBar->SetProgress(int(double(DiskCount) / records * 100));
        Application->ProcessMessages();
    }
    SummaryTable->Close();
    // Computed from the finished sums, not gathered volume by volume.
    SlackTotal = TotalSlack(SizeTotal, UsedTotal, FreeTotal);
    return true;
}

void TSummaryReportScreenForm::ShowProgress(const char* Caption, bool CanCancel) {
    // Closes the former window first, so at most one progress window is open and FProgress points
    // to it.
    CloseProgress();
    FProgress = TCustomForm::Create<catalog::TProgressForm>(this);
    FProgress->ShowForm(Caption, CanCancel);
}

void TSummaryReportScreenForm::CloseProgress() {
    if (FProgress) FProgress->Free();
    // Null means that no window is open. The query's progress handler and the volume loop test for
    // this before using the pointer.
    FProgress = nullptr;
}

// Makes an empty table with two fields and leaves it open for FindVolumes to append to. The unique
// primary key on the tag allows one row per volume, so the join cannot list a volume twice.
void TSummaryReportScreenForm::CreateResultTable() {
    catalog::PointAtTemporaryTable(*ResultTable, ResultTableName);
    if (ResultTable->Exists()) ResultTable->DeleteTable();
    ResultTable->FieldDefs.Clear();
    ResultTable->FieldDefs.Add("STag", ftInteger, 0, true);
    ResultTable->FieldDefs.Add("SlackSpace", ftFloat, 0, false);
    ResultTable->IndexDefs.Clear();
    ResultTable->IndexDefs.Add("", "STag", ixPrimary | ixUnique);
    ResultTable->CreateTable();
    ResultTable->Open();
}

// The query and the table are closed before deleting, since both may hold the file. It can be
// called before any table was made: an empty name ends it early, and a missing table is skipped.
void TSummaryReportScreenForm::DropResultTable() {
    Query->Close();
    ResultTable->Close();
    if (ResultTableName.empty()) return;
    try {
        catalog::PointAtTemporaryTable(*ResultTable, ResultTableName);
        if (ResultTable->Exists()) ResultTable->DeleteTable();
    } catch (const std::exception&) {
        // A table that cannot be deleted stays; the report goes on.
    }
    // Released after the attempt to delete, so the table is marked as in use for as long as this
    // window may need it.
    FResultMark.Release();
}

int TSummaryReportScreenForm::PixelWidth(const std::string& Text) {
    return ReportTextWidth(SummaryReportGrid->Font(), Text);
}

// Headings set the least width of each column. It must run before WidenColumns, which can only
// make a width larger.
void TSummaryReportScreenForm::StartPixelWidths() {
    for (int i = 0; i < kSummaryItems; ++i)
        ColumnPixelWidth[size_t(i)] = PixelWidth(kSummaryItemInfo[i].Heading);
}

// Raises each width to the widest text seen so far. Chars is true during the build, which also
// measures the text file's columns, and false after a font change, as the number of characters
// does not depend on the font.
void TSummaryReportScreenForm::WidenColumns(const std::array<std::string, kSummaryItems>& Texts, bool Chars) {
    for (int i = 0; i < kSummaryItems; ++i) {
        if (i == 12) continue;  // the drive column keeps the width of its heading
        ColumnPixelWidth[size_t(i)] = std::max(ColumnPixelWidth[size_t(i)], PixelWidth(Texts[size_t(i)]));
        if (Chars && ColumnCharWidth[size_t(i)] > 0)
            ColumnCharWidth[size_t(i)] = std::max(ColumnCharWidth[size_t(i)], int(Texts[size_t(i)].size()));
    }
}

void TSummaryReportScreenForm::FindIncompleteVolumes() {
    IncompleteLabels.clear();
    try {
        // Labels are trimmed and put in upper case here and at both lookups, so case and outer
        // spaces make no difference. All three places must treat them alike.
        for (const catalog::TIncompleteVolume& v : catalog::IncompleteVolumes(catalog::CurrentCatalogName))
            IncompleteLabels.insert(UpperCase(Trim(v.VolumeLabel)));
    } catch (const std::exception&) {
        // The marks are a help: a list that cannot be read leaves the report as it is.
    }
}

void TSummaryReportScreenForm::WidenForMark(const std::string& Label) {
    // Measures the label together with its mark, as the grid will draw it. Without this the mark
    // could be cut off on the longest label.
    if (IncompleteLabels.count(UpperCase(Trim(Label))) > 0)
        ColumnPixelWidth[0] = std::max(ColumnPixelWidth[0], PixelWidth(Label + IncompleteMark));
}

void TSummaryReportScreenForm::MarkIncompleteVolumes() {
    // A volume an interrupted operation left incomplete (its undo declined) shows so beside its label
    // in the grid: its figures and entries are not those of one whole cataloguing.
    TField* label = Query->FindField("CatalogVolumeLabel");
    // Without the persistent fields there is nothing to attach to.
    if (label == nullptr) return;
    if (IncompleteLabels.empty()) {
        label->OnGetText = nullptr;
        return;
    }
    // Changes just the displayed text. AsString still gives the plain label, so QueryRowTexts
    // returns it unmarked and ApplyFont has to call WidenForMark itself.
    label->OnGetText = [this](TField* Sender, std::string& Text, bool) {
        Text = Sender->AsString();
        if (IncompleteLabels.count(UpperCase(Trim(Text))) > 0) Text += IncompleteMark;
    };
}

// The current row's texts as the grid shows them, indexed by item number less one, for measuring
// after a font change and for the printed layout. The query must be open and on a row.
std::array<std::string, kSummaryItems> TSummaryReportScreenForm::QueryRowTexts() {
    std::array<std::string, kSummaryItems> texts;
    auto text = [this](const char* Field) { return Query->FieldByName(Field)->AsString(); };
    auto size = [this](const char* Field) {
        return FormatFloat(kSummarySizeFormat, double(ReportFieldInt64(*Query->FieldByName(Field))));
    };
    texts[0] = text("CatalogVolumeLabel");
    texts[1] = text("ActualVolumeLabel");
    texts[2] = text("SerialNumberStr");
    texts[3] = Query->FieldByName("DateFirstCataloged")->DisplayText();
    texts[4] = Query->FieldByName("DateLastCataloged")->DisplayText();
    texts[5] = size("DiskSize");
    texts[6] = size("DiskClusterSize");
    texts[7] = size("DiskUsed");
    texts[8] = size("DiskFree");
    // The same stand-alone width as in FindVolumes, so a font change measures this column as the
    // build did.
    texts[9] = "999.99";
    texts[10] = FormatFloat(kSummaryCountFormat, Query->FieldByName("FilesOnDisk")->AsFloat());
    texts[11] = FormatFloat(kSummaryCountFormat, Query->FieldByName("FilesInArchives")->AsFloat());
    texts[12] = text("CatalogedFrom");
    texts[13] = text("CommentStr");
    return texts;
}

// Columns at their positions, in the positions' order: a gap or a repeated position leaves no
// empty column.
void TSummaryReportScreenForm::BuildGridColumns() {
    // Cleared first so that a rebuild does not add the columns again.
    SummaryReportGrid->Columns().Clear();
    for (int p = 1; p <= kSummaryItems; ++p)
        for (int item = 1; item <= kSummaryItems; ++item) {
            // Position 0 is not visited by the loop, so it hides an item. Positions 1, 3 and 3
            // give three columns side by side, the two sharing 3 in item order.
            if (Spec.ColumnPos[size_t(item - 1)] != p) continue;
            const TSummaryItemInfo& info = kSummaryItemInfo[item - 1];
            TColumn* column = SummaryReportGrid->Columns().Add();
            column->SetFieldName(info.GridField);
            column->Title().SetCaption(info.Heading);
            column->Title().SetAlignment(info.Title);
            column->SetAlignment(info.Cell);
        }
    SetColumnWidths();
}

// Finds each column's item by its field name and not by its index, so it still works if the
// columns stand in another order than they were built.
void TSummaryReportScreenForm::SetColumnWidths() {
    for (int i = 0; i < SummaryReportGrid->Columns().Count(); ++i) {
        TColumn* column = SummaryReportGrid->Columns()[i];
        for (int item = 1; item <= kSummaryItems; ++item) {
            if (column->FieldName() != kSummaryItemInfo[item - 1].GridField) continue;
            // The drive column is as wide as its short heading. Four pixels are added so that the
            // text does not touch the grid lines.
            column->SetWidth((item == 13 ? PixelWidth("Drv") : ColumnPixelWidth[size_t(item - 1)]) + 4);
        }
    }
}

// ---- the filter ----------------------------------------------------------------------------------

void TSummaryReportScreenForm::SummaryTableFilterRecord(TDataSet* DataSet, bool& Accept) {
    Accept = true;
    // The conditions are joined by "and": the loop stops at the first item the volume fails.
    for (int item = 1; item <= kSummaryItems && Accept; ++item) Accept = ItemPasses(item, *DataSet);
}

// Tests one item's condition. An operator that does not fit the item lets the volume pass, so an
// odd spec shows too many volumes and not too few.
bool TSummaryReportScreenForm::ItemPasses(int Item, TDataSet& Volume) {
    const uint8_t op = Spec.Op[size_t(Item - 1)];
    if (op == rcNone) return true;
    auto text = [&Volume](const char* Field) { return Volume.FieldByName(Field)->AsString(); };
    // These operators concern the comment whatever the item, and are settled before the
    // comparisons below.
    if (op >= rcBlankComment && op <= rcAllKeywords) {
        const std::string comment = text("Comment");
        if (op == rcBlankComment) return Trim(comment).empty();
        if (op == rcNonBlankComment) return !Trim(comment).empty();
        return KeywordsPass(op, NormalisedReportComment(comment));
    }
    // Above this point there are no relations that ReportRelation could be asked for.
    if (op > rcGreaterEqual) return true;
    auto day = [&Volume](const char* Field) {
        TField* date = Volume.FieldByName(Field);
        // The cast drops the time of day, so a volume cataloged at 14:30 equals a condition on
        // that same day. A missing date counts as day 0, before any real date.
        return date->IsNull() ? int64_t(0) : static_cast<int64_t>(date->AsDateTime());
    };
    auto number = [&Volume](const char* Field) { return ReportFieldInt64(*Volume.FieldByName(Field)); };
    switch (Item) {
        case 1:
            if (op != rcMatches && op != rcNotMatches) return true;
            // The mask is there when CreateReport saw one of these two operators. Comparing the
            // match with the wanted outcome serves both of them.
            return !FVolumeMask || FVolumeMask->Matches(text("CatalogVolumeLabel")) == (op == rcMatches);
        case 4:
            return ReportRelation<int64_t>(op, day("DateFirstCataloged"), int64_t(Spec.DateFirstValue));
        case 5:
            return ReportRelation<int64_t>(op, day("DateLastCataloged"), int64_t(Spec.DateLastValue));
        case 6:
            return ReportRelation<int64_t>(op, number("DiskSize"), Spec.DiskSizeValue);
        case 7:
            return ReportRelation<int64_t>(op, number("DiskClusterSize"), Spec.ClusterSizeValue);
        case 8:
            return ReportRelation<int64_t>(op, number("DiskUsed"), Spec.DiskUsedValue);
        case 9:
            return ReportRelation<int64_t>(op, number("DiskFree"), Spec.DiskFreeValue);
        case 11:
            return ReportRelation<int32_t>(op, int32_t(number("FilesOnDisk")), Spec.FilesOnDiskValue);
        case 12:
            return ReportRelation<int32_t>(op, int32_t(number("FilesInArchives")), Spec.FilesInArchivesValue);
        case 13:
            return ReportRelation<std::string>(op, text("CatalogedFrom"), Spec.CatalogedFromValue);
        case 14: {
            if (op != rcMatches && op != rcNotMatches) return true;
            // An empty phrase is never contained.
            const bool contains =
                !Spec.CommentText.empty() &&
                NormalisedReportComment(text("Comment")).find(Spec.CommentText) != std::string::npos;
            // With an empty phrase contains is false, so "matches" rejects every volume and "does
            // not match" accepts every one.
            return contains == (op == rcMatches);
        }
        default:
            return true;
    }
}

void TSummaryReportScreenForm::SplitKeywords() {
    Keywords = SplitReportKeywords(Spec.CommentText);
    KeywordCount = int(Keywords.size());
}

bool TSummaryReportScreenForm::KeywordsPass(uint8_t Operator, const std::string& Comment) {
    // Split once per build, not once per volume; CreateReport sets the count back to -1. A phrase
    // without keywords gives 0, which is not split again.
    if (KeywordCount == -1) SplitKeywords();
    return ReportKeywordsPass(Operator, Keywords, Spec.MatchesRequired, Comment);
}

void TSummaryReportScreenForm::QueryCalcFields(TDataSet* DataSet) {
    // Both calculated texts are made with the helpers that FindVolumes measured with, so the
    // widths fit what is shown.
    DataSet->FieldByName("SerialNumberStr")
        ->SetAsString(SerialNumberText(*DataSet->FieldByName("SerialNumber")));
    DataSet->FieldByName("CommentStr")
        ->SetAsString(catalog::CommentFirstLine(DataSet->FieldByName("Comment")->AsString()));
}

void TSummaryReportScreenForm::QueryQueryProgress(uint16_t PercentDone, bool& AbortQuery) {
    // Lets the Cancel button work while the query holds the thread. It comes before FProgress is
    // tested because handling messages may change the window's state.
    Application->ProcessMessages();
    if (!FProgress) return;
    FProgress->ProgressBar->SetProgress(PercentDone);
    if (FProgress->CancelPressed) {
        // The flag is set as well as the abort, so that CreateReport recognises the cancel even if
        // no exception reaches it.
        QueryCancelled = true;
        AbortQuery = true;
    }
}

// ---- the window ----------------------------------------------------------------------------------

void TSummaryReportScreenForm::FormShow() {
    // Fills both sets of totals, the row and the expanded panel, whichever is visible. The check
    // boxes then need only switch panels, without formatting anything again.
    SetCaption(Spec.ReportTitle);
    const std::string disks = FormatFloat(kSummaryCountFormat, DiskCount);
    const std::string files = FormatFloat("#,###,###,##0", double(FileTotal));
    const std::string slack = FormatFloat("##0.00", double(SlackTotal));
    const std::string size = FormatFloat(kSummaryTotalFormat, double(SizeTotal));
    const std::string used = FormatFloat(kSummaryTotalFormat, double(UsedTotal));
    TotDisks1->SetCaption(disks);
    TotDisks2->SetCaption(disks);
    TotFiles1->SetCaption(files);
    TotFiles2->SetCaption(files);
    TotSlack1->SetCaption(slack);
    TotSlack2->SetCaption(slack);
    TotSize1->SetCaption(size);
    TotSize2->SetCaption(size);
    TotUsed1->SetCaption(used);
    TotUsed2->SetCaption(used);
    TotFree1->SetCaption(FormatFloat("##,###,###,###,##0", double(FreeTotal)));
    TotFree2->SetCaption(FormatFloat(kSummaryTotalFormat, double(FreeTotal)));
    ApplyPanelRule();
    if (WindowState() == wsMinimized) SetWindowState(wsNormal);
}

void TSummaryReportScreenForm::ApplyPanelRule() {
    TControl* const expandedTotals[] = {TCTotPanel};
    // The two check boxes together decide which panel shows, so both click handlers and FormShow
    // come through here and cannot disagree.
    ShowReportPanels(ExpandComment->Checked(), ShowTotals->Checked(), *TotalPanel, *TCPanel, expandedTotals);
}

void TSummaryReportScreenForm::ShowTotalsClick() {
    ApplyPanelRule();
}

void TSummaryReportScreenForm::ExpandCommentClick() {
    ApplyPanelRule();
}

void TSummaryReportScreenForm::FormResize() {
    TPanel* const pads[] = {TCPanelPadLeft, TCPanelPadRight};
    // Goes by the current width, so it is called on each resize and once from the constructor.
    CentreReportPanels(Width(), pads, FTotalsRow);
}

void TSummaryReportScreenForm::FontBtnClick() {
    TFont chosen;
    if (AskReportFont(SummaryReportGrid->Font(), chosen)) ApplyFont(chosen);
}

// Measures all columns anew in the chosen font. The grid's font is set first because PixelWidth
// measures with it, and the widths restart from the headings so that a smaller font can make
// columns narrower.
void TSummaryReportScreenForm::ApplyFont(const TFont& Font) {
    // Offers no Cancel, since stopping halfway would leave widths from part of the rows.
    ShowProgress("Recalibrating Column Widths", false);
    SummaryReportGrid->SetFont(Font);
    StartPixelWidths();
    if (Query->Active()) {
        const TBookmark mark = Query->GetBookmark();
        // Keeps the grid and the memo from following every step of the walk. The bookmark is
        // restored before they are switched on again, so the user sees no movement.
        Query->DisableControls();
        for (Query->First(); !Query->Eof(); Query->Next()) {
            const auto texts = QueryRowTexts();
            WidenColumns(texts, false);
            WidenForMark(texts[0]);
        }
        Query->GotoBookmark(mark);
        Query->EnableControls();
    }
    SetColumnWidths();
    CloseProgress();
    SummaryReportGrid->SetTitleFont(Font);
    DBMemo1->SetFont(Font);
    SummaryReportGrid->Invalidate();
}

void TSummaryReportScreenForm::ViewBtnClick() {
    ShowReportView(ViewForm, ViewOpen, DataSource1, Caption());
}

void TSummaryReportScreenForm::FormClose(TCloseAction& Action) {
    // The view reads from the same data source, so it is closed before the query and its table go.
    CloseReportView(ViewForm, ViewOpen);
    DropResultTable();
    if (FCountTaken) --catalog::OpenReportCount;
    // Cleared along with the count, so that a second close would not lower it again.
    FCountTaken = false;
    Action = caFree;
}

// ---- the full view -------------------------------------------------------------------------------

namespace {

// Each box gives a name, a heading, the query field, an optional mask, then left, top and width.
// Boxes in a row are eight apart: the first starts at 8 and is 120 wide, so the next starts at
// 136.
const TReportViewRecordForm::TViewBox kSummaryViewBoxes[] = {
    {"CatalogVolumeLabel", "Catalog Volume ID", "CatalogVolumeLabel", nullptr, 8, 8, 120},
    {"ActualVolumeLabel", "Actual Volume ID", "ActualVolumeLabel", nullptr, 136, 8, 120},
    {"SerialNumber", "Serial Number", "SerialNumberStr", nullptr, 264, 8, 90},
    {"Drv", "Drv", "CatalogedFrom", nullptr, 362, 8, 30},
    {"FirstCataloged", "First Cataloged", "DateFirstCataloged", nullptr, 8, 48, 120},
    {"LastCataloged", "Last Cataloged", "DateLastCataloged", nullptr, 136, 48, 120},
    {"Slack", "Slack %", "SlackSpace", "###.##", 264, 48, 90},
    {"FilesOnDisk", "Files On Disk", "FilesOnDisk", "#,###,###,###", 8, 88, 120},
    {"FilesInArcs", "Files In Arcs", "FilesInArchives", "#,###,###,###", 136, 88, 120},
    {"ClusterSize", "Cluster Size", "DiskClusterSize", "###,###,###,###", 264, 88, 120},
    {"DiskSize", "Disk Size", "DiskSize", "###,###,###,###,###", 8, 128, 160},
    {"DiskUsed", "Space Used", "DiskUsed", "###,###,###,###,###", 176, 128, 160},
    {"DiskFree", "Free Space", "DiskFree", "###,###,###,###,###", 344, 128, 168},
};

}  // namespace

// The base form does the work; this one supplies the boxes and the measures. The last row of boxes
// starts at 128, above the 168 passed here.
TSummaryReportViewRecordForm::TSummaryReportViewRecordForm(TComponent* AOwner)
    : TReportViewRecordForm(AOwner, 51, kSummaryViewBoxes, 168, 120) {}

}  // namespace reports
