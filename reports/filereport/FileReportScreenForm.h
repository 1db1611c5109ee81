#pragma once
// TFileReportScreenForm: the file report, both its engine and its window. A caller creates the
// window, fills the report's parameter block (the fields under "What to report"), calls
// CreateReport and shows the window modeless when it returns true (releasing it otherwise).
//
// The report is built in two stages: a finder walks <catalog>_CAT through a filter and writes the
// tag, the in-archive flag and the extension of every accepted entry into a result table
// ("Results_<seed>_<count>" in CatalogDataFolder); then a query joins that table back to the
// catalog table and sorts the rows. The grid, the totals, the comment view and the full view all
// read that query.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "catalog/CatalogHolds.h"
#include "framework/core/DateTime.h"
#include "framework/core/Masks.h"
#include "framework/ui/Forms.h"
#include "reports/filereport/FileReportScan.h"
#include "reports/output/ReportViewRecordForm.h"
#include "reports/output/ReportWindowParts.h"

namespace framework {
class TBevel;
class TBitBtn;
class TButton;
class TCheckBox;
class TDataSet;
class TDataSource;
class TDBGrid;
class TDBMemo;
class TDBNavigator;
class TControl;
class TDBText;
class TFont;
class TLabel;
class TPanel;
}  // namespace framework
namespace dbsql {
class TDbQuery;
class TDbTable;
}  // namespace dbsql
namespace entry {
class TCtlComponentState;
class TCtlFormState;
class TCtlRegistryStore;
}  // namespace entry
namespace sysutil {
class TUtSpawnApplication;
}
namespace catalog {
class TProgressForm;
}

namespace reports {

// The operator of a report criterion.
enum TReportCriterionOp : uint8_t {
    rcNone = 0,
    rcMatches = 1,  // mask matches, values equal, comment contains
    rcNotMatches = 2,
    rcLess = 3,
    rcLessEqual = 4,
    rcGreater = 5,
    rcGreaterEqual = 6,
    rcBlankComment = 10,
    rcNonBlankComment = 11,
    rcSomeKeywords = 12,
    rcAllKeywords = 13,
    rcNameOrComment = 14,
};

// The items a criterion, a column or a sort key names; item N at index N - 1 of the arrays below.
inline constexpr int kReportItems = 12;
inline constexpr int kColumnItems = 11;

// A sort key: Priority 0 is none, 1 the first key; Direction 1 ascending, 2 descending.
struct TSortKeySpec {
    uint8_t Priority = 0;
    uint8_t Direction = 0;
};

// The sort clause the keys give ("Order By FileName ASC, ..." without the closing " NOCASE"),
// empty without keys. Item 6 sorts by date and time, or by the date alone with DateAlone.
std::string FileReportOrderBy(const std::array<TSortKeySpec, kReportItems>& SortSpec, bool DateAlone = false);

// The lines of the report query: the join of the result table with <catalog>_CAT, the condition
// that leaves out entries inside archives unless they are shown, and the sort clause. A Ranked
// result table's rows are sorted last by their place, FSeq: rows alike in the sort keys come in
// the order the finder listed them, whatever order the table holds them in.
std::vector<std::string> FileReportSql(const std::string& ResultTableName, const std::string& CatalogName,
                                       bool ShowArchived, const std::string& OrderBy,
                                       bool ResultInMemory = false, bool Ranked = false);

// Makes the result table Name in CatalogDataFolder (in memory while the catalog is read-only) anew (one that
// exists is deleted) with the result layout (FTag, FromArc, FileExt, and FSeq when Ranked; no index) and
// leaves it open, unless not Open.
void MakeResultTable(dbsql::TDbTable& Table, const std::string& Name, bool Open = true, bool Ranked = false);
// A size or total as the report shows it: FormatFloat("###,###,###,###,##0", Value).
std::string TotalText(int64_t Value);
// The extension a result record keeps: the name's long extension, its last six characters.
std::string ResultFileExt(std::string_view FileName);

class TFileReportViewRecordForm;
class TFileReportPrinterForm;

class TFileReportScreenForm : public framework::TForm {
public:
    explicit TFileReportScreenForm(framework::TComponent* AOwner);
    ~TFileReportScreenForm() override;
    int HelpContext = 40;

    // ---- What to report ----
    std::string ReportTitle;
    // Empty: the current catalog, taken when the report is built.
    std::string CatalogName;
    std::string ResultTableName;
    // This program's mark on its result table (see catalog::TWorkTableMark).
    catalog::TWorkTableMark FResultMark;
    bool DeleteResultOnClose = true;
    // Cleared when the window closes; points at a flag of the window's own until a caller sets it.
    bool* OpenFlagRef;
    // A mask for item 1, or the (upper-case) text operator 14 looks for.
    std::string FileNameSpec;
    std::string VolumeLabelSpec, FolderNameSpec, ArchiveIDSpec;
    int64_t FileSizeValue = 0;
    framework::TDateTime DateValue = 0;
    std::string CategoryCodeValue;
    // The phrase or the blank-separated keywords, in upper case.
    std::string CommentText;
    bool OnlyDuplicate = false;
    bool OnlyUnique = false;
    bool UseFileSize = false;
    bool UseVersions = false;
    std::array<uint8_t, kReportItems> Op{};
    int32_t MatchesRequired = 0;
    // 0: not shown; otherwise the column's place, 1 the leftmost.
    std::array<uint8_t, kReportItems> ColumnPos{};
    std::array<TSortKeySpec, kReportItems> SortSpec{};

    // Builds the report. False when the user cancelled (the result table is gone and the count of
    // open reports is back); a failure restores them too and then goes on to the caller.
    bool CreateReport();
    // Builds the report over a result table that already exists (ResultTableName, filled by the
    // catalog comparison) without a finder; the totals and column widths come from the report's
    // rows. False when the user cancelled the query (the count of open reports is back; the table
    // is deleted only with DeleteResultOnClose).
    bool CreateComparisonReport();
    // Widens the column widths to the texts of one row: file name, volume label, folder name,
    // archive ID, size text, date text, time text, attribute text, category code, category
    // description, comment.
    void AdjustColumnWidths(const std::array<std::string, kColumnItems>& Texts);
    void AdjustColumnWidths(const std::array<std::string_view, kColumnItems>& Texts);
    // Opens the file of the current row with its associated program, asking for another drive
    // while the file is not where it was catalogued.
    void OpenFile();
    // The texts of the query's current row, in the order AdjustColumnWidths takes them.
    std::array<std::string, kColumnItems> QueryRowTexts();

    // ---- Results, for the window and its outputs ----
    int32_t ResultSeed = 0;
    int32_t ReportSeq = 0;
    int64_t FilesOnDiskTotal = 0, FilesInArchivesTotal = 0;
    int64_t BytesOnDiskTotal = 0, BytesInArchivesTotal = 0;
    bool AnyInArchives = false;
    std::string OrderByText;
    bool QueryCancelled = false;
    std::array<int, kColumnItems> ColumnPixelWidth{};
    std::array<int, kColumnItems> ColumnCharWidth{};
    std::vector<std::string> Keywords;
    int KeywordCount = -1;
    TFileReportViewRecordForm* ViewForm = nullptr;
    bool ViewOpen = false;

    // ---- Components ----
    dbsql::TDbTable* FileTable;
    dbsql::TDbTable* CategoryTable;
    dbsql::TDbTable* ResultTable;
    dbsql::TDbTable* SummaryTable;
    dbsql::TDbQuery* Query;
    // The ordered catalog query the duplicate and unique finders walk.
    dbsql::TDbQuery* Query2;
    framework::TDataSource* DataSource1;
    framework::TDataSource* CategorySource;
    sysutil::TUtSpawnApplication* Spawn;
    entry::TCtlRegistryStore* Store;
    entry::TCtlFormState* FormState;
    entry::TCtlComponentState* ComponentState;

    framework::TDBGrid* FileReportGrid;
    framework::TPanel* Panel2;
    framework::TCheckBox* ShowTotals;
    framework::TCheckBox* ExpandComment;
    framework::TCheckBox* ShowArchived;
    framework::TBitBtn* FontBtn;
    framework::TBitBtn* ViewBtn;
    framework::TBitBtn* PrintBtn;
    framework::TBitBtn* ToDiskBtn;
    framework::TBitBtn* OpenBtn;
    framework::TBitBtn* CloseBtn;
    framework::TBitBtn* HelpBtn;

    framework::TPanel* TotalPanel;
    framework::TPanel* TotalPadLeft1Panel;
    framework::TBevel* Bevel0;
    framework::TBevel* Bevel6;
    std::array<framework::TLabel*, 4> TotalHeadings1{};
    framework::TLabel* FilesOnDiskLabel1;
    framework::TLabel* BytesOnDiskLabel1;
    framework::TLabel* FilesInArchivesLabel1;
    framework::TLabel* BytesInArchivesLabel1;

    framework::TPanel* TCPanel;
    framework::TPanel* TCPanelPadLeft;
    framework::TPanel* TCPanelPadRight;
    framework::TPanel* TCTotPanel;
    framework::TLabel* CategoryHeading;
    framework::TDBText* CategoryText;
    std::array<framework::TLabel*, 4> TotalHeadings2{};
    framework::TLabel* FilesOnDiskLabel2;
    framework::TLabel* BytesOnDiskLabel2;
    framework::TLabel* FilesInArcsLabel2;
    framework::TLabel* BytesInArcsLabel2;
    framework::TDBMemo* DBMemo1;

    // ---- Event handlers ----
    void FormShow();
    void FormClose(framework::TCloseAction& Action);
    void FormResize();
    void ShowTotalsClick();
    void ExpandCommentClick();
    void ShowArchivedClick();
    // Takes the chosen font (the font dialog's answer) and measures the columns again.
    void FontBtnClick();
    void ApplyFont(const framework::TFont& Font);
    void ViewBtnClick();
    void OpenBtnClick();
    // Writes the report's rows to a text file chosen in the text-file dialog.
    void ToDiskBtnClick();
    // Prints the report's rows (or previews them) after the printer dialog.
    void PrintBtnClick();
    // Measures every row in the printer's font and places the shown columns; false when the user
    // cancelled (nothing is to be printed).
    bool LayOutPrintedColumns(TFileReportPrinterForm& Printer, bool MultiLine);
    void FileReportGridDblClick();
    void FileReportGridMouseMove(int X, int Y);
    void QueryCalcFields(framework::TDataSet* DataSet);
    void QueryQueryProgress(uint16_t PercentDone, bool& AbortQuery);
    void FileTableFilterRecord(framework::TDataSet* DataSet, bool& Accept);

private:
    // One catalog entry as a finder lists it.
    struct TListedEntry {
        std::array<std::string, kColumnItems> Texts;
        int64_t Size = -1;
        int32_t Tag = 0;
    };
    using TResultRow = TResultRecord;
    void InitReportState();
    // Makes the result table anew; open unless not Open.
    void CreateResultTable(bool Open = true);
    bool FindMatchingFiles();
    // The search over the stored records in the file's order (the matches then put in the
    // order of the table's index, as a walk of it lists them); false when it does not apply or
    // another process kept changing the table, with nothing listed. Cancelled when the user
    // cancelled it.
    bool ScanMatchingFiles(const std::function<void(framework::TDataSet*, bool&)>& Filter, bool& Cancelled);
    // Writes the buffered result records into the result table in one bulk append, and leaves
    // the table open.
    void WriteResults();
    bool FindDuplicateFiles();
    bool FindUniqueFiles();
    // The walk both the duplicate and the unique finder make; Unique picks the finder's rule.
    bool FindByKey(bool Unique);
    TListedEntry ReadEntry(framework::TDataSet& Entry);
    // The fields of a catalog entry the search reads, found once for a search: the stored texts'
    // places in the record, the comment's flag byte, and the table's other fields.
    struct TEntryFields {
        TStoredText Name, Volume, Folder, Archive, Category, Comment, DatePlace, TimePlace;
        framework::TField* Size = nullptr;
        framework::TField* Tag = nullptr;
        framework::TField* Date = nullptr;
        framework::TField* Time = nullptr;
        framework::TField* Attribute = nullptr;
        framework::TField* CommentField = nullptr;
        // The texts of the dates read, by their stored bytes.
        TTextsByBytes DateTexts;
        // The fields' pictures, where the texts are written from the stored values; the last time's
        // text.
        std::optional<TDateTimePicture> DatePicture, TimePicture;
        std::string TimeText, DateText;
        // The stored bytes of the date DateText was written for.
        uint64_t DateBytes = 0;
        bool HaveDateText = false;
        // The last category code looked up and its description.
        std::string LastCategory, LastDescription;
        bool HaveCategory = false;
    };
    // False when the table lacks one of them.
    bool FindEntryFields(TEntryFields& Fields);
    // ListEntry of ReadEntry of the table's filter record, its texts read from the stored record
    // and copied only where they are made.
    void ListStoredEntry(const uint8_t* Record, TEntryFields& Fields);
    // Widens the columns to the entry, adds it to the totals and buffers its result record.
    void ListEntry(const TListedEntry& Entry);
    // Widens the columns to the entry and adds it to the totals; true when it is inside an archive.
    bool CountEntry(const TListedEntry& Entry);
    void BuildGridColumns();
    void FlushResults();
    void ShowFinderProgress(int Processed, int Records, int& Shown);
    // During the search: the progress and a pass through the messages, at most every 30 ms unless
    // Now; whether it passed through them.
    bool PumpSearch(bool Now);
    // The categories' descriptions by upper-case code, read once for a search.
    void LoadCategoryNames();
    std::string CategoryDescriptionOf(framework::TDataSet& Entry);
    std::map<std::string, std::string> FCategoryNames;
    struct TSearchPump {
        int Scanned = 0, Records = 0, Shown = 0;
        std::chrono::steady_clock::time_point Next{};
    };
    TSearchPump FSearch;
    // The join, the archive condition while Show Archived is clear, and the sort clause.
    void SetReportSql();
    // The progress window the report shows while it works (one at a time).
    void ShowProgress(const char* Caption, bool CanCancel);
    void CloseProgress();
    // Opens the report query under the progress window, then closes it; false when cancelled.
    bool OpenReportQuery();
    void AddGridColumn(int Item);
    void ApplyPanelRule();
    void DropResultTable();
    void StartColumnWidths(const char* const* Headings);
    int PixelWidth(const std::string& Text);
    bool ItemPasses(int Item, framework::TDataSet& Entry);
    bool KeywordsPass(uint8_t Operator, const std::string& Comment);
    void SplitKeywords();

    // The masks of items 1 to 4, compiled before the walk (a malformed one fails the build there).
    std::array<std::optional<framework::TMask>, 4> FMasks;
    bool FOwnOpenFlag = true;
    bool FCountTaken = false;
    TReportTotalsRow FTotalsRow;
    catalog::TProgressForm* FProgress = nullptr;
    // Measures the column texts (one canvas, widths of texts seen before remembered).
    std::unique_ptr<TReportTextWidths> FTextWidths = std::make_unique<TReportTextWidths>();
    std::vector<TResultRow> FResultBuffer;
    // The result table holds each row's place in the report (the duplicate and unique finders).
    bool FRanked = false;
    // The text each column measured last: the same text again cannot widen it.
    std::array<std::string, kColumnItems> FLastMeasured;
    // At least the width each byte of a text adds to it in the grid's font: a printable ASCII
    // character its own advance, any other byte the widest any byte adds (a character of several
    // bytes adds no more than that many). A text whose bytes' widths add up to no more than a
    // column's width cannot widen it and need not be measured.
    std::array<int, 256> FByteWidths{};
    int FWidestByte = 0;
    bool FHaveByteWidths = false;
    bool FByteWidthsDue = false;
    void MeasureByteWidths();
    // The type of the filter event the window gives its table: while the event is that one, the
    // criteria it tests are known.
    const std::type_info* FOwnFilterType = nullptr;
    // The current row's file on its disk ("" when it was not found).
    std::string LocateFile();
    std::optional<TReportFileOpener> FFileOpener;
};

// The full view of one row of a report, bound to the report's query.
class TFileReportViewRecordForm : public TReportViewRecordForm {
public:
    explicit TFileReportViewRecordForm(framework::TComponent* AOwner);
};

}  // namespace reports
