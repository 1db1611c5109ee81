/*
 * Lists entries of the current catalog in a temporary table, lets the user tag rows in a grid, and
 * offers those tagged for erasing or retrieving. ShowDupCleanForm creates the window, sets its
 * mode and shows it; showing it runs CreateList, which picks the duplicate scan or the pattern
 * scan, and both go through RunScan. The scan reads the catalog table and hands its matches to
 * WriteResultRow, which fills ResultTable, the list totals and the column widths. The grid, the
 * row details and the tag commands then work on the current record of ResultTable, so code that
 * moves that record has to hold the controls still and put the position back. A change of catalog,
 * of pattern or of the versions option builds the list anew.
 */
#include "tools/cleanup/DupCleanForm.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "catalog/CatalogOperations.h"
#include "catalog/CatalogStore.h"
#include "catalog/FormParts.h"
#include "catalog/GetStringForm.h"
#include "catalog/Globals.h"
#include "catalog/ProgressForm.h"
#include "catalog/RemovedEntries.h"
#include "catalog/SelectCatalogForm.h"
#include "catalog/ToolsSettingsForm.h"
#include "controls/entry/CtlAttachedButton.h"
#include "controls/entry/CtlState.h"
#include "controls/grid/CtlDbTable.h"
#include "controls/grid/CtlFileCombos.h"
#include "controls/grid/CtlNotebook.h"
#include "controls/grid/CtlTableCells.h"
#include "controls/grid/CtlTableEntryCells.h"
#include "controls/kit/CoolGauge.h"
#include "dbengine/cursor/DataCursor.h"
#include "dbengine/data/FieldDescriptor.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/Masks.h"
#include "framework/core/SysUtils.h"
#include "framework/data/DataSource.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Button.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/FileCtrl.h"
#include "framework/stdctrls/Label.h"
#include "framework/stdctrls/Memo.h"
#include "framework/ui/Graphics.h"
#include "platform/Beep.h"
#include "reports/filereport/DupUniqueFinder.h"
#include "reports/filereport/FileReportScan.h"
#include "reports/output/ReportWindowParts.h"
#include "tools/offload/DiskFillTransfer.h"
#include "tools/shared/ListParts.h"

namespace tools {

using namespace framework;

// The widths of a list's texts in the grid's font. One canvas measures them, a text measured before
// is answered from memory, and a text that cannot widen its column even at the widest advance of
// each of its bytes is not measured at all: most of a long list's texts are of that kind.
class TCleanupListWidths {
public:
    // Widens Width to Text's width in Font.
    void Widen(const TFont& Font, const std::string& Text, int& Width) {
        // The cheapest test comes first: the byte count times the widest byte. With a widest byte
        // of 12, a text of 10 bytes needs at most 120, so a column already 130 wide is settled
        // without looking at the text. FHaveBytes is false until the first measurement, so the
        // very first text passes on to MeasureBytes.
        if (FHaveBytes && int64_t(Text.size()) * FWidestByte <= Width) return;
        if (!FMeasured) MeasureBytes(Font);
        // The finer bound adds up the widths of the text's own bytes. Ten narrow letters of 4 come
        // to 40 here, where the test above would have taken them for 120. The sum is 64 bits wide,
        // so a long text cannot overflow it.
        int64_t most = 0;
        for (unsigned char c : Text) most += FByteWidths[c];
        if (most <= Width) return;
        // The bound may lie above the real width, so a text that gets this far can still be
        // narrower than the column; the maximum keeps Width from shrinking.
        Width = std::max(Width, FWidths.Width(Font, Text));
    }

private:
    // The widest byte alone (a byte not valid in UTF-8 is drawn as a sign of its own, and a
    // character of several bytes is shared out over its bytes); a printable ASCII character is
    // measured ten in a row for its advance.
    void MeasureBytes(const TFont& Font) {
        // Set before the measuring, and not cleared again: the byte widths belong to the font of
        // the first Widen call. A change of font needs a new object, which RunScan provides by
        // dropping the old one at the start of each scan.
        FMeasured = true;
        int widest = 0;
        std::string one(1, ' ');
        for (int c = 1; c < 256; ++c) {
            one[0] = static_cast<char>(c);
            widest = std::max(widest, FWidths.Width(Font, one));
        }
        for (const char* wide : {"\xE4\xB8\x80", "\xEF\xBC\xB7", "\xEF\xBF\xBD", "\xF0\x9F\x98\x80",
                                 "\xD0\xA9", "\xC3\x86", "\xE2\x80\x94", "\xEA\xA6\x80"}) {
            const int bytes = int(std::strlen(wide));
            // The width is shared over the character's bytes and rounded up, so that the sum over
            // those bytes does not fall below the whole. A character of 3 bytes that is 16 wide
            // gives (16 + 2) / 3 = 6, and three times 6 covers the 16; rounding down would give
            // 15.
            widest = std::max(widest, (FWidths.Width(Font, wide) + bytes - 1) / bytes);
        }
        // Every byte starts at the widest value. The loop below lowers only 0x20 to 0x7E, so
        // control bytes and the bytes of longer characters keep the cautious bound.
        FByteWidths.fill(widest);
        for (int c = 0x20; c < 0x7F; ++c) {
            const int ten = FWidths.Width(Font, std::string(10, static_cast<char>(c)));
            // Ten in a row show the fraction of an advance that a single character would hide: a
            // total of 73 gives (73 + 9) / 10 = 8. The minimum keeps each entry at or below the
            // widest byte, so the first test in Widen remains the looser of the two.
            FByteWidths[size_t(c)] = std::min(widest, (ten + 9) / 10);
        }
        FWidestByte = widest;
        FHaveBytes = widest > 0;
    }

    reports::TReportTextWidths FWidths;
    // An upper bound for the advance of each byte value, indexed by the unsigned byte. Widen
    // depends on it being too large rather than too small: an entry below the real advance could
    // let a text that needs a wider column be skipped.
    std::array<int, 256> FByteWidths{};
    int FWidestByte = 0;
    bool FMeasured = false, FHaveBytes = false;
};

// One catalog entry as the scans read it.
struct TCleanupEntry {
    // The size stays text as the catalog field gives it. An empty text stands for an entry without
    // a size: WriteResultRow leaves the field null then and counts 0 bytes.
    std::string FileName, VolumeLabel, FolderName, FileSize, CategoryCode;
    // These tell a missing date or time from the value 0, which is a valid TDateTime. Date and
    // Time count only while their flag is set.
    bool HasDate = false, HasTime = false;
    double Date = 0, Time = 0;
    int32_t Attribute = 0;
    // The entry's Tag in the catalog, stored as FTag in the result row. ShowRowDetails uses it to
    // find the catalog record again for its comment.
    int32_t Tag = 0;
};

namespace {

// The last place is a 0 and not a #, so a count of zero is written as "0" and not as an empty
// text; 1234567 comes out with its digits in groups of three.
constexpr const char* kCleanupCountFormat = "###,###,###,###,##0";
// The background of a squelched row.
constexpr TColor kSquelchedColor = 0x00CBFEFC;  // red 252, green 254, blue 203

// The grid's columns: field, heading; the first is the locked tag column, the last four hidden.
struct TCleanupColumn {
    const char* Field;
    const char* Heading;
};
// The order is shared with other places: the first eight entries pair with the Cells array in the
// constructor, and entries 1 to 7 pair with FColumnWidths and the headings in CreateList. Moving a
// column means moving it in all of them.
constexpr TCleanupColumn kCleanupColumns[] = {
    {"Tagged", "Tag"},
    {"FileName", "FileName"},
    {"VolumeLabel", "Volume Label"},
    {"FolderName", "Folder Name"},
    {"FileSize", "File Size"},
    {"DateModified", "Date Modified"},
    {"TimeModified", "Time Modified"},
    {"AttributeStr", "Attribute"},
    {"AutoInc", "AutoInc"},
    {"CategoryCode", "CategoryCode"},
    {"CatalogedFrom", "CatalogedFrom"},
    {"FTag", "FTag"},
};
// Twelve columns less these eight leaves the four hidden ones. The constructor also uses it as the
// limit for its Cells array, which has exactly this many entries.
constexpr int kCleanupVisibleColumns = 8;

// WriteResultRow uses this to measure how wide a size will be. The number passes through a double,
// which is exact up to 2 to the power of 53.
std::string CleanupCount(int64_t N) {
    return FormatFloat(kCleanupCountFormat, static_cast<double>(N));
}

// The squelch rule of the tools' settings alone (no disks squelched for this run).
const TDiskFillSquelch& NoRunSquelch() {
    // Built on the first call and shared by later ones. IsEntrySquelched asks it about one row
    // after another, so a new object for each row would be waste.
    static const TDiskFillSquelch None;
    return None;
}

}  // namespace

// The text by which two file names count as the same. RunScan uses it twice: folded to upper case
// to gather neighbours, and as it stands to decide which of them really form a group.
std::string CleanupNameKey(const std::string& FileName, bool UseVersions) {
    return reports::DupUniqueKey(FileName, UseVersions, false);
}

// Returns an empty text when the destination is acceptable, otherwise the message to show.
// "D:\Files" passes, while "Files" and a network path beginning with two backslashes fail for want
// of a drive letter. Only the form of the text is checked, not whether the drive or folder exists.
std::string RetrieveDestinationError(const std::string& Destination) {
    if (Trim(Destination).empty()) return "The Destination For Retrieved Files Cannot Be Blank";
    // A text shorter than two characters yields '\0', which is below 'A', so the condition below
    // is decided before Destination[1] is read. The letter is taken from the untrimmed text: "
    // C:\" with a leading space is turned down.
    const char Letter = Destination.size() >= 2 ? AnsiUpperChar(Destination[0]) : '\0';
    if (Letter < 'A' || Letter > 'Z' || Destination[1] != ':')
        return "The Destination For Retrieved Files Must Contain A Drive Letter";
    return {};
}

// ---- The window ---------------------------------------------------------------------------------

TDupCleanForm::TDupCleanForm(TComponent* AOwner) : TForm(AOwner) {
    // The constructor builds the controls and opens the catalog's tables but reads no list. Mode
    // is assigned only after construction, so whatever depends on it waits for FormShow.
    SetName("DupCleanForm");
    SetCaption("Duplicate/Redundant File Cleanup");
    Position = poScreenCenter;
    SetClientSize(780, 480);
    Constraints().SetMinWidth(640);
    Constraints().SetMinHeight(350);

    // Top row: squelch settings, the versions and squelch options, the pattern, the catalog.
    TopPanel = catalog::NewPanel(*this, *this, "TopPanel", 0, 0, 780, 40, bvNone);
    TopPanel->SetAlign(alTop);
    SquelchManagementBtn =
        catalog::NewControl<TSpeedButton>(*this, *TopPanel, "SquelchManagementBtn", 6, 8, 25, 25);
    catalog::DrawSquelchGlyph(SquelchManagementBtn->Glyph());
    SquelchManagementBtn->Hint = "Manage Squelched Disk Specifications";
    SquelchManagementBtn->SetShowHint(true);
    SquelchManagementBtn->OnClick = [this](TObject*) { SquelchManagementBtnClick(); };
    VersionsPanel = catalog::NewPanel(*this, *TopPanel, "VersionsPanel", 36, 2, 130, 36, bvNone);
    UseVersions = catalog::NewControl<TCheckBox>(*this, *VersionsPanel, "UseVersions", 0, 2, 128, 17);
    UseVersions->SetCaption("Versions Feature");
    UseVersions->OnClick = [this](TObject*) { UseVersionsClick(); };
    IgnoreSquelched = catalog::NewControl<TCheckBox>(*this, *TopPanel, "IgnoreSquelched", 36, 20, 128, 17);
    IgnoreSquelched->SetCaption("Ignore Squelched");
    IgnoreSquelched->OnClick = [this](TObject*) { IgnoreSquelchedClick(); };
    PatternLabel = catalog::NewLabel(*this, *TopPanel, "PatternLabel", 172, 13, 100, "Pattern To Match:");
    PatternEdit = catalog::NewControl<TEdit>(*this, *TopPanel, "PatternEdit", 274, 9, 110, 23);
    PatternEdit->SetCharCase(ecUpperCase);
    PatternEdit->SetText("*");
    PatternEdit->OnExit = [this](TObject*) { PatternEditExit(); };
    ApplyBtn = catalog::NewControl<TButton>(*this, *TopPanel, "ApplyBtn", 390, 8, 60, 25);
    ApplyBtn->SetCaption("A&pply");
    ApplyBtn->SetDefault(true);
    ApplyBtn->OnClick = [this](TObject*) { ApplyBtnClick(); };
    const TActiveCatalogPanel Catalog =
        NewActiveCatalogPanel(*this, *TopPanel, 460, 3, 312, [this] { Panel6Click(); });
    Panel6 = Catalog.Panel;
    ActiveCatalogCaption = Catalog.Caption;
    ActiveCatalogName = Catalog.Name;

    // The counters.
    CounterPanel = catalog::NewPanel(*this, *this, "CounterPanel", 0, 40, 780, 40, bvNone);
    CounterPanel->SetAlign(alTop);
    NewListCounters(*this, *CounterPanel, *this);

    // The buttons.
    ButtonPanel = catalog::NewPanel(*this, *this, "ButtonPanel", 0, 440, 780, 40, bvNone);
    ButtonPanel->SetAlign(alBottom);
    auto Button = [this](const char* Name, const char* Caption, int Column) {
        auto* B = catalog::NewControl<TButton>(*this, *ButtonPanel, Name, 6 + Column * 90, 7, 86, 27);
        B->SetCaption(Caption);
        return B;
    };
    TagAllBtn = Button("TagAllBtn", "&Tag All", 0);
    ClearTagsBtn = Button("ClearTagsBtn", "C&lear Tags", 1);
    TagSeveralBtn = Button("TagSeveralBtn", "Tag &Several", 2);
    UntagSeveralBtn = Button("UntagSeveralBtn", "&Untag Several", 3);
    InvertTagsBtn = Button("InvertTagsBtn", "&Invert Tags", 4);
    EraseBtn = Button("EraseBtn", "&Erase Tagged", 5);
    // Takes the same place as EraseBtn, column 5, which is 6 + 5 * 90 = 456 from the left. It
    // starts hidden and disabled, and FormShow swaps the two when the window retrieves; both
    // clicks end in EraseBtnClick.
    RetrieveBtn = Button("RetrieveBtn", "&Retrieve Tagged", 5);
    RetrieveBtn->SetVisible(false);
    RetrieveBtn->SetEnabled(false);
    CloseBtn = catalog::NewDialogButton(*this, *ButtonPanel, "CloseBtn", bkClose, 560, 7);
    // Escape closes the window at its list; at a disk's prompt it cancels the run instead (the
    // panel's Cancel takes it over while the panel is shown).
    CloseBtn->Cancel = true;
    HelpBtn = catalog::NewDialogButton(*this, *ButtonPanel, "HelpBtn", bkHelp, 670, 7, &HelpContext);
    TagAllBtn->OnClick = [this](TObject*) { TagAllBtnClick(); };
    ClearTagsBtn->OnClick = [this](TObject*) { ClearTagsBtnClick(); };
    TagSeveralBtn->OnClick = [this](TObject*) { TagSeveralBtnClick(); };
    UntagSeveralBtn->OnClick = [this](TObject*) { UntagSeveralBtnClick(); };
    InvertTagsBtn->OnClick = [this](TObject*) { InvertTagsBtnClick(); };
    EraseBtn->OnClick = [this](TObject*) { EraseBtnClick(); };
    RetrieveBtn->OnClick = [this](TObject*) { EraseBtnClick(); };

    // Below the grid: the entry's comment, category and origin.
    CommentPanel = catalog::NewPanel(*this, *this, "CommentPanel", 0, 360, 780, 80, bvNone);
    CommentPanel->SetAlign(alBottom);
    CommentMemo = catalog::NewControl<TMemo>(*this, *CommentPanel, "CommentMemo", 4, 2, 500, 76);
    CommentMemo->SetReadOnly(true);
    CategoryLabel = catalog::NewLabel(*this, *CommentPanel, "CategoryLabel", 512, 4, 260, "Category");
    CategoryText = catalog::NewLabel(*this, *CommentPanel, "CategoryText", 512, 20, 260, "");
    CatalogedFromLabel =
        catalog::NewLabel(*this, *CommentPanel, "CatalogedFromLabel", 512, 42, 260, "Cataloged From");
    CatalogedFromText = catalog::NewLabel(*this, *CommentPanel, "CatalogedFromText", 512, 58, 260, "");
    MessagePanel = catalog::NewPanel(*this, *this, "MessagePanel", 0, 338, 780, 22, bvNone);
    MessagePanel->SetAlign(alBottom);
    RunMessage = catalog::NewLabel(*this, *MessagePanel, "RunMessage", 6, 4, 760, "");
    RunMessage->SetAnchors(akLeft | akTop | akRight);

    // The tables.
    auto Table = [this](const char* Name) {
        auto* T = NewComponent<dbsql::TDbTable>(this);
        T->SetName(Name);
        return T;
    };
    ResultTable = Table("ResultTable");
    SummaryTable = Table("SummaryTable");
    SrchCatalogTable = Table("SrchCatalogTable");
    CmtCatalogTable = Table("CmtCatalogTable");
    CategoryTable = Table("CategoryTable");
    ResultSource = NewComponent<TDataSource>(this);
    ResultSource->SetName("ResultSource");
    ResultSource->SetDataSet(ResultTable);
    // A bound control cannot put the table into edit state by itself this way. The Tagged field
    // changes through TagResultRow and UntagResultRow, which keep the counters in step with it.
    ResultSource->AutoEdit = false;
    ResultSource->OnDataChange = [this](TObject*, TField*) { ShowRowDetails(); };

    // The grid.
    Grid = catalog::NewControl<grid::TCtlDbTable>(*this, *this, "Grid", 0, 80, 780, 280);
    Grid->SetAlign(alClient);
    auto* Head = NewComponent<grid::TCtlTCColHead>(this);
    Head->SetName("GridHead");
    Head->SetShowLetters(false);
    for (const TCleanupColumn& C : kCleanupColumns) Head->Headings().Add(C.Heading);
    Grid->SetHeaderCell(Head);
    Grid->SetHeaderOptions(grid::CtlHeaderOption(grid::hoShowHeader) |
                           grid::CtlHeaderOption(grid::hoUseHeaderCell) |
                           grid::CtlHeaderOption(grid::hoUseStrings));
    Grid->SetOptions(grid::CtlDbOption(grid::dtoHighlightActiveRow) |
                     grid::CtlDbOption(grid::dtoAllowColumnSize));
    // The columns are rebuilt from kCleanupColumns alone, so their numbers match the indexes used
    // by CreateList.
    Grid->Columns().Clear();
    auto* Box = NewComponent<grid::TCtlTCCheckBox>(this);
    Box->SetName("GridTagCell");
    Box->SetAccess(grid::otxReadOnly);
    auto* Text = NewComponent<grid::TCtlTCString>(this);
    Text->SetName("GridTextCell");
    Text->SetAccess(grid::otxReadOnly);
    auto* Centred = NewComponent<grid::TCtlTCString>(this);
    Centred->SetName("GridCentredCell");
    Centred->SetAccess(grid::otxReadOnly);
    Centred->SetAdjust(grid::otaCenter);
    // The same length as the AttributeStr field that MakeResultsTable creates.
    Centred->SetMaxLength(8);
    auto* Size = NewComponent<grid::TCtlTCNumericField>(this);
    Size->SetName("GridSizeCell");
    Size->SetPictureMask("###,###,###,###,###");
    Size->SetAdjust(grid::otaCenterRight);
    Size->SetAccess(grid::otxReadOnly);
    // Dates and times as the regional settings write them (the fields' own text), as in the
    // reports; a picture mask would pin one layout whatever the settings say.
    auto* Stamp = NewComponent<grid::TCtlTCString>(this);
    Stamp->SetName("GridStampCell");
    Stamp->SetAccess(grid::otxReadOnly);
    Stamp->SetAdjust(grid::otaCenter);
    // One cell for each visible column, in the order of kCleanupColumns. A cell object may serve
    // several columns: Text draws the name, volume and folder, and Stamp draws both date and time.
    grid::TCtlBaseTableCell* Cells[] = {Box, Text, Text, Text, Size, Stamp, Stamp, Centred};
    for (size_t I = 0; I < std::size(kCleanupColumns); ++I) {
        auto* Column = new grid::TCtlDbTableColumn(Grid);
        Column->SetWidth(I == 0 ? 30 : 80);
        Column->SetDataField(kCleanupColumns[I].Field);
        Grid->Columns().Append(Column);
        Column->SetDefaultCell(I < kCleanupVisibleColumns ? Cells[I] : Text);
        if (int(I) >= kCleanupVisibleColumns) Column->SetHidden(true);
    }
    Grid->SetLockedColumns(1);
    Grid->SetDataSource(ResultSource);
    Grid->OnLockedCellClick = [this](TObject*, int32_t Row, int32_t) { GridLockedCellClick(Row); };
    Grid->OnGetCellAttributes = [this](TObject*, int32_t Row, int32_t Col, grid::TCtlCellAttributes& Attr) {
        // Header rows have a negative number and column 0 is the tag column, so neither is
        // coloured. The table must be open and hold a row before IsEntrySquelched is asked,
        // because that reads the fields of the current record and not of a row passed to it.
        if (Row < 0 || Col == 0 || Retrieving() || !ResultTable->Active() || ResultTable->IsEmpty()) return;
        if (!IsEntrySquelched()) return;
        Attr.Color = kSquelchedColor;
        // The background is a fixed pale colour, so the text is fixed too; a light font colour
        // would be lost on it.
        Attr.FontColor = clBlack;
    };

    // The erase panel.
    auto PanelLabel = [this](TPanel* P, const char* Name, int Top, const char* Caption) {
        return catalog::NewLabel(*this, *P, Name, 10, Top, 740, Caption);
    };
    auto PanelButton = [this](TPanel* P, const char* Name, const char* Caption, int Left, int Top,
                              int Width) {
        auto* B = catalog::NewControl<TBitBtn>(*this, *P, Name, Left, Top, Width, 27);
        B->SetCaption(Caption);
        return B;
    };
    ErasePanel = catalog::NewPanel(*this, *this, "ErasePanel", 0, 80, 780, 360, bvRaised);
    ErasePanel->SetAlign(alClient);
    ErasePanel->SetCaption("");
    PanelLabel(ErasePanel, "EraseHeading", 8, "File Erase Control Panel")->Font().Style = fsBold;
    EraseInfo = PanelLabel(ErasePanel, "EraseInfo", 40, "");
    EraseInfo->Font().Style = fsBold;
    EraseInfo->Font().Color = clMaroon;
    EraseInfo->Font().SetSize(10);
    // FormResize gives the line its width, which an automatic size would undo as soon as the
    // caption changes.
    EraseInfo->SetAutoSize(false);
    FEraseDriveLabel = PanelLabel(ErasePanel, "", 120, "Erase Files From Drive");
    EraseDriveSelect = catalog::NewControl<grid::TCtlDriveComboBox>(*this, *ErasePanel, "EraseDriveSelect",
                                                                    160, 116, 200, 23);
    EraseDriveSelect->OnSelectionChange = [this](TObject*) { EraseDriveSelectChange(); };
    auto Check = [this](const char* Name, const char* Caption, int Top, bool Checked) {
        auto* C = catalog::NewControl<TCheckBox>(*this, *ErasePanel, Name, 400, Top, 340, 17);
        C->SetCaption(Caption);
        C->SetChecked(Checked);
        return C;
    };
    EraseReCatalog = Check("EraseReCatalog", "Re-Catalog Disk After Erasing Files", 110, true);
    EraseCatalogSubFolders = Check("EraseCatalogSubFolders", "Catalog Sub-Folders On Disk", 130, true);
    EraseIgnoreRecycleBin =
        Check("EraseIgnoreRecycleBin", "Skip Files In The Windows Recycle Bin", 150, true);
    EraseTempDBInMem = Check("EraseTempDBInMem", "Keep Temporary Databases In Memory", 170, false);
    ErasePause = Check("ErasePause", "Pause After Re-Cataloging", 190, false);
    StartEraseBtn = PanelButton(ErasePanel, "StartEraseBtn", "&Start Erasing Files", 380, 240, 160);
    CancelEraseBtn = PanelButton(ErasePanel, "CancelEraseBtn", "C&ancel Erase Operation", 550, 240, 170);
    EraseSkipDiskBtn = PanelButton(ErasePanel, "EraseSkipDiskBtn", "&Skip This Disk", 230, 240, 140);
    EraseSkipFileBtn = PanelButton(ErasePanel, "EraseSkipFileBtn", "Skip This &File", 80, 240, 140);
    // Lies exactly over CancelEraseBtn, with the same caption, so only one of the two may be
    // visible at a time. CancelEraseBtn calls a method, while this one and the skip-file button
    // only raise a flag and stop nothing themselves.
    EraseAbortBtn = PanelButton(ErasePanel, "EraseAbortBtn", "C&ancel Erase Operation", 550, 240, 170);
    StartEraseBtn->OnClick = [this](TObject*) { StartEraseBtnClick(); };
    CancelEraseBtn->OnClick = [this](TObject*) { CancelEraseBtnClick(); };
    EraseSkipDiskBtn->OnClick = [this](TObject*) { EraseSkipDiskBtnClick(); };
    EraseSkipFileBtn->OnClick = [this](TObject*) { SkipFile = true; };
    EraseAbortBtn->OnClick = [this](TObject*) { Abort = true; };

    // The retrieve panel.
    RetrievePanel = catalog::NewPanel(*this, *this, "RetrievePanel", 0, 80, 780, 360, bvRaised);
    RetrievePanel->SetAlign(alClient);
    RetrievePanel->SetCaption("");
    PanelLabel(RetrievePanel, "RetrieveHeading", 8, "File Retrieve Control Panel")->Font().Style = fsBold;
    RetrieveInfo = PanelLabel(RetrievePanel, "RetrieveInfo", 40, "");
    RetrieveInfo->Font().Style = fsBold;
    RetrieveInfo->Font().Color = clMaroon;
    RetrieveInfo->Font().SetSize(10);
    RetrieveInfo->SetAutoSize(false);
    FRetrieveDestinationLabel = PanelLabel(RetrievePanel, "", 100, "Destination For Retrieved Files");
    RetrieveDestination =
        catalog::NewControl<TEdit>(*this, *RetrievePanel, "RetrieveDestination", 10, 116, 585, 23);
    RetrieveDestination->SetText("C:\\");
    RetrieveNavigateDirBtn = catalog::NewControl<entry::TCtlAttachedButton>(
        *this, *RetrievePanel, "RetrieveNavigateDirBtn", 596, 116, 23, 23);
    RetrieveNavigateDirBtn->SetCaption("...");
    RetrieveNavigateDirBtn->Hint = "Navigate To Destination";
    RetrieveNavigateDirBtn->SetShowHint(true);
    RetrieveNavigateDirBtn->SetAttachedControl(RetrieveDestination);
    RetrieveNavigateDirBtn->OnClick = [this](TObject*) { RetrieveNavigateDirBtnClick(); };
    FRetrieveDriveLabel = PanelLabel(RetrievePanel, "", 150, "Source Drive Selection");
    RetrieveDriveSelect = catalog::NewControl<grid::TCtlDriveComboBox>(
        *this, *RetrievePanel, "RetrieveDriveSelect", 160, 146, 200, 23);
    RetrieveDriveSelect->OnSelectionChange = [this](TObject*) { RetrieveDriveSelectChange(); };
    StartRetrieveBtn =
        PanelButton(RetrievePanel, "StartRetrieveBtn", "&Start Retrieving Files", 380, 240, 160);
    CancelRetrieveBtn =
        PanelButton(RetrievePanel, "CancelRetrieveBtn", "C&ancel Retrieve Operation", 550, 240, 170);
    RetrieveSkipDiskBtn = PanelButton(RetrievePanel, "RetrieveSkipDiskBtn", "&Skip This Disk", 230, 240, 140);
    RetrieveSkipFileBtn = PanelButton(RetrievePanel, "RetrieveSkipFileBtn", "Skip This &File", 80, 240, 140);
    RetrieveAbortBtn =
        PanelButton(RetrievePanel, "RetrieveAbortBtn", "C&ancel Retrieve Operation", 550, 240, 170);
    RetrieveProgressPanel =
        catalog::NewPanel(*this, *RetrievePanel, "RetrieveProgressPanel", 10, 190, 740, 24, bvNone);
    RetrieveProgressBar = catalog::NewControl<kit::TCoolGauge>(*this, *RetrieveProgressPanel,
                                                               "RetrieveProgressBar", 0, 0, 740, 24);
    RetrieveProgressPanel->SetVisible(false);
    StartRetrieveBtn->OnClick = [this](TObject*) { StartRetrieveBtnClick(); };
    CancelRetrieveBtn->OnClick = [this](TObject*) { CancelEraseBtnClick(); };
    RetrieveSkipDiskBtn->OnClick = [this](TObject*) { RetrieveSkipDiskBtnClick(); };
    RetrieveSkipFileBtn->OnClick = [this](TObject*) { SkipFile = true; };
    RetrieveAbortBtn->OnClick = [this](TObject*) { Abort = true; };
    // The skip-file and abort buttons of both panels start hidden and disabled, which leaves the
    // start, cancel and skip-disk buttons for the state in which a panel is first shown.
    for (TBitBtn* B : {EraseSkipFileBtn, EraseAbortBtn, RetrieveSkipFileBtn, RetrieveAbortBtn}) {
        B->SetVisible(false);
        B->SetEnabled(false);
    }

    // Saved state, one section for the three modes.
    Store = NewComponent<entry::TCtlRegistryStore>(this);
    Store->SetName("Store");
    FormState = NewComponent<entry::TCtlFormState>(this);
    FormState->SetName("FormState");
    FormState->SetStorage(Store);
    FormState->SetSection("TDupCleanForm");
    ComponentState = NewComponent<entry::TCtlComponentState>(this);
    ComponentState->SetName("ComponentState");
    ComponentState->SetStorage(Store);
    ComponentState->SetSection("TDupCleanForm");
    // Each line names a control by its SetName text and one of its properties, so renaming a
    // control here loses its saved value. The pattern is not in the list and begins as "*" in each
    // new window.
    ComponentState->StoredProperties().SetText(
        "UseVersions.Checked\nIgnoreSquelched.Checked\nRetrieveDestination.Text\nEraseReCatalog.Checked\n"
        "EraseCatalogSubFolders.Checked\nEraseIgnoreRecycleBin.Checked\nEraseTempDBInMem.Checked\n"
        "ErasePause.Checked\n");

    // The tables of the current catalog.
    ActiveCatalogName->SetCaption(catalog::CurrentCatalogName);
    // Opens the catalog tables except the one the scans read; the next line only gives ResultTable
    // its name and place. The table itself is created by MakeResultsTable when the first list is
    // built.
    OpenWindowTables();
    catalog::PointAtTemporaryTable(*ResultTable, catalog::ProgramTableName("Temp001"));

    // Attached last, and FormResize called once by hand, because it moves controls of both panels
    // and all of them have to exist by then.
    OnResize = [this](TObject*) { FormResize(); };
    FormResize();
}

TDupCleanForm::~TDupCleanForm() {
    // The files are gone: their entries go (cut short, the next opening removes them).
    if (FErased) {
        // An exception that left a destructor would end the program, so a failed commit is dropped
        // here.
        try {
            FErased->Commit();
        } catch (const std::exception&) {
        }
    }
    // The child components are destroyed after this body, and one that still reported a resize or
    // a data change would call into a window already half gone.
    OnResize = nullptr;
    ResultSource->OnDataChange = nullptr;
}

void TDupCleanForm::OpenWindowTables() {
    // Each table is closed before its folder or name is changed, so this serves the first opening
    // as well as a change of catalog. A catalog named MAIN gives MAIN_SUM and MAIN_CAT. An
    // exception from one of the Open calls goes to the caller and leaves the tables opened before
    // it open.
    CategoryTable->Close();
    CategoryTable->SetDatabaseName(catalog::ProgramFolder);
    CategoryTable->SetTableName("Categories");
    SummaryTable->Close();
    SummaryTable->SetDatabaseName(catalog::CatalogDataFolder);
    SummaryTable->SetTableName(catalog::CurrentCatalogName + "_SUM");
    CmtCatalogTable->Close();
    CmtCatalogTable->SetDatabaseName(catalog::CatalogDataFolder);
    CmtCatalogTable->SetTableName(catalog::CurrentCatalogName + "_CAT");
    // A second cursor on the same table that the scans read, ordered by tag. ShowRowDetails seeks
    // in it by tag without moving SrchCatalogTable or changing its index.
    CmtCatalogTable->SetIndexName("ByTag");
    SrchCatalogTable->Close();
    SrchCatalogTable->SetDatabaseName(catalog::CatalogDataFolder);
    // Named here but left closed: RunScan opens it for the length of a scan and closes it
    // afterwards.
    SrchCatalogTable->SetTableName(catalog::CurrentCatalogName + "_CAT");
    CategoryTable->Open();
    SummaryTable->Open();
    CmtCatalogTable->Open();
}

void TDupCleanForm::CloseWindowTables() {
    // Closes the four catalog tables and leaves ResultTable alone, since that belongs to the list
    // and is handled by FormClose and MakeResultsTable.
    CmtCatalogTable->Close();
    SummaryTable->Close();
    SrchCatalogTable->Close();
    CategoryTable->Close();
}

void TDupCleanForm::DoShow() {
    TForm::DoShow();
    FormShow();
}

void TDupCleanForm::FormShow() {
    // The grid and both control panels fill the same client area, so the grid is turned on and the
    // panels off together; two of them visible at once would share or hide the space.
    Grid->SetVisible(true);
    Grid->SetEnabled(true);
    for (TPanel* P : {ErasePanel, RetrievePanel}) {
        P->SetVisible(false);
        P->SetEnabled(false);
    }
    if (Retrieving()) {
        EraseBtn->SetVisible(false);
        EraseBtn->SetEnabled(false);
        RetrieveBtn->SetVisible(true);
        RetrieveBtn->SetEnabled(true);
    }
    // WindowShown is set only after the list is built. Until then UseVersionsClick does nothing,
    // so a check box changed from code while the window is being set up starts no scan of its own.
    CreateList();
    WindowShown = true;
}

void TDupCleanForm::DoClose(TCloseAction& Action) {
    FormClose();
    TForm::DoClose(Action);
}

void TDupCleanForm::FormClose() {
    try {
        // The table has to be closed before it can be deleted, and the mark is released last.
        // Releasing it earlier would let another program's clean-up take the table while it is
        // still being removed here.
        ResultTable->Close();
        if (ResultTable->Exists()) ResultTable->DeleteTable();
        FResultMark.Release();
    } catch (const std::exception&) {
        // A result table that cannot be deleted stays behind (the mark goes with the window, and
        // a later clean-up removes it); the window closes anyway.
    }
}

void TDupCleanForm::FormResize() {
    LayoutListCounters(*this, CounterPanel->Width());
    // The visible control panel: the info line a third down, the controls below it, the buttons
    // two thirds down (never over the controls).
    const int Height = (Retrieving() ? RetrievePanel : ErasePanel)->Height();
    // For a panel 360 high this is (360 - 71) / 3 + 6 = 102. The controls of both panels are
    // placed by their distance from this line, which replaces the heights given in the
    // constructor.
    const int Top = (Height - 71) / 3 + 6;
    for (TLabel* Info : {EraseInfo, RetrieveInfo}) {
        Info->SetTop(Top);
        Info->SetWidth(Width() - 40);
    }
    FEraseDriveLabel->SetTop(Top + 34);
    EraseDriveSelect->SetTop(Top + 30);
    const std::pair<TCheckBox*, TPoint> Boxes[] = {{EraseReCatalog, {10, 60}},
                                                   {EraseCatalogSubFolders, {10, 80}},
                                                   {EraseIgnoreRecycleBin, {400, 60}},
                                                   {EraseTempDBInMem, {400, 80}},
                                                   {ErasePause, {400, 100}}};
    for (const auto& [Box, At] : Boxes) Box->SetBounds(At.X, Top + At.Y, 340, 17);
    FRetrieveDestinationLabel->SetTop(Top + 30);
    RetrieveDestination->SetTop(Top + 46);
    RetrieveNavigateDirBtn->SetTop(Top + 46);
    FRetrieveDriveLabel->SetTop(Top + 80);
    RetrieveDriveSelect->SetTop(Top + 76);
    RetrieveProgressPanel->SetTop(Top + 106);
    // The second value guards low windows. At a height of 360 the first gives 96 * 2 + 51 = 243
    // against 102 + 136 = 238, so the buttons stand at 243. At 230 the first gives 157 and the
    // second 195, and 195 keeps them below the lowest controls.
    const int Buttons = std::max((Height - 71) / 3 * 2 + 51, Top + 136);
    for (TBitBtn* B :
         {StartEraseBtn, CancelEraseBtn, EraseSkipDiskBtn, EraseSkipFileBtn, EraseAbortBtn, StartRetrieveBtn,
          CancelRetrieveBtn, RetrieveSkipDiskBtn, RetrieveSkipFileBtn, RetrieveAbortBtn})
        B->SetTop(Buttons);
    // A window width of 780 gives 585, and the browse button lands at 10 + 585 + 1 = 596, the
    // places the constructor chose. The two lines belong in this order, as the button is placed
    // from the edit's new width.
    RetrieveDestination->SetWidth(Width() - 195);
    RetrieveNavigateDirBtn->SetLeft(RetrieveDestination->Left() + RetrieveDestination->Width() + 1);
}

// ---- The result table and the list --------------------------------------------------------------

void TDupCleanForm::MakeResultsTable() {
    // The name and folder fields take their lengths from the catalog at hand, so an entry's texts
    // fit the result row whole. The definitions have to be read from the table before Find can
    // return them.
    SrchCatalogTable->FieldDefs.Update();
    const int NameSize = SrchCatalogTable->FieldDefs.Find("FileName")->Size;
    const int FolderSize = SrchCatalogTable->FieldDefs.Find("FolderName")->Size;
    ResultTable->Close();
    // In memory while the catalog is open read-only (a retrieve writes nothing but its destination).
    // One list per program, marked as this program's while it lives (another program's clean-up of
    // left-over work tables leaves it alone).
    const std::string Name = catalog::ProgramTableName("Temp001");
    FResultMark.Hold(Name);
    catalog::PointAtTemporaryTable(*ResultTable, Name);
    // A table left from the previous list is removed first, and its tags go with it.
    if (ResultTable->Exists()) ResultTable->DeleteTable();
    ResultTable->FieldDefs.Clear();
    // The last argument marks a required field. Tagged, VolumeLabel and FTag are required, so a
    // row posted without one of them is refused; WriteResultRow sets all three.
    ResultTable->FieldDefs.Add("Tagged", ftBoolean, 0, true);
    ResultTable->FieldDefs.Add("AutoInc", ftAutoInc, 0, false);
    ResultTable->FieldDefs.Add("FileName", ftString, NameSize, false);
    ResultTable->FieldDefs.Add("VolumeLabel", ftString, 11, true);
    ResultTable->FieldDefs.Add("FolderName", ftString, FolderSize, false);
    // A decimal field holds sizes beyond 32 bits. RowBytes reads it back through its text for the
    // same reason.
    ResultTable->FieldDefs.Add("FileSize", ftBCD, 0, false);
    ResultTable->FieldDefs.Add("DateModified", ftDate, 0, false);
    ResultTable->FieldDefs.Add("TimeModified", ftTime, 0, false);
    ResultTable->FieldDefs.Add("AttributeStr", ftString, 8, false);
    ResultTable->FieldDefs.Add("CategoryCode", ftString, 6, false);
    ResultTable->FieldDefs.Add("CatalogedFrom", ftString, 1, false);
    ResultTable->FieldDefs.Add("FTag", ftInteger, 0, true);
    ResultTable->IndexDefs.Clear();
    ResultTable->IndexDefs.Add("", "AutoInc", ixPrimary | ixUnique);
    // Brings the rows of one volume together in the order they were written. AutoInc is part of
    // the key because many rows share a label and the index demands distinct keys.
    ResultTable->IndexDefs.Add("ByVolumeLabel", "VolumeLabel;AutoInc", ixUnique);
    ResultTable->CreateTable();
    // An empty index name selects the primary key, so the grid shows the rows in the order in
    // which the scan wrote them.
    ResultTable->SetIndexName("");
    ResultTable->Open();
}

// The size of the current row. A null size reads as an empty text, fails the conversion and counts
// 0, the same rule WriteResultRow applies to the list total, so tagging the whole list brings both
// totals to the same figure.
int64_t TDupCleanForm::RowBytes() {
    int64_t Bytes = 0;
    if (!TryStrToInt64(ResultTable->FieldByName("FileSize")->AsString(), Bytes)) return 0;
    return Bytes;
}

void TDupCleanForm::WidenColumn(int Column, const std::string& Text) {
    // Created on demand, because CreateList already measures the headings before RunScan drops the
    // object; the first row written then makes a new one. Column counts from 0 for the file name,
    // one less than the grid's own number.
    if (!FListWidths) FListWidths = std::make_unique<TCleanupListWidths>();
    FListWidths->Widen(Grid->Font(), Text, FColumnWidths[Column]);
}

void TDupCleanForm::WriteResultRow(const TCleanupEntry& Entry) {
    // The letter of each volume is looked up once a scan.
    auto Known = FVolumeFrom.find(Entry.VolumeLabel);
    if (Known == FVolumeFrom.end()) {
        std::string From;
        // A volume without a summary record leaves the text empty, and that answer is kept too, so
        // it is not sought again for the next file of the same volume.
        if (SummaryTable->Active() && SummaryTable->FindKey({Variant(Entry.VolumeLabel)}))
            From = SummaryTable->FieldByName("CatalogedFrom")->AsString();
        Known = FVolumeFrom.emplace(Entry.VolumeLabel, From).first;
    }
    const std::string& From = Known->second;
    // Its number puts the row last; inserted where the table stands, it is not sought at the end.
    ResultTable->Insert();
    ResultTable->FieldByName("Tagged")->SetAsBoolean(false);
    ResultTable->FieldByName("FileName")->SetAsString(Entry.FileName);
    ResultTable->FieldByName("VolumeLabel")->SetAsString(Entry.VolumeLabel);
    ResultTable->FieldByName("FolderName")->SetAsString(Entry.FolderName);
    // Without a size the field stays null rather than 0, so the row still shows that nothing is
    // known.
    if (!Entry.FileSize.empty()) ResultTable->FieldByName("FileSize")->SetAsString(Entry.FileSize);
    if (Entry.HasDate) ResultTable->FieldByName("DateModified")->SetAsDateTime(Entry.Date);
    if (Entry.HasTime) ResultTable->FieldByName("TimeModified")->SetAsDateTime(Entry.Time);
    const std::string Attr = catalog::EntryAttributeLetters(Entry.Attribute);
    ResultTable->FieldByName("AttributeStr")->SetAsString(Attr);
    ResultTable->FieldByName("CategoryCode")->SetAsString(Entry.CategoryCode);
    // The field holds a single character, so only the first one is kept: "D:" becomes "D". For an
    // empty text substr(0, 1) returns an empty text and does not fail.
    ResultTable->FieldByName("CatalogedFrom")->SetAsString(From.substr(0, 1));
    ResultTable->FieldByName("FTag")->SetAsInteger(Entry.Tag);
    ResultTable->Post();
    int64_t Bytes = 0;
    // The conversion may leave anything in Bytes when it fails, so it is set back to 0 before it
    // enters the total.
    if (!TryStrToInt64(Entry.FileSize, Bytes)) Bytes = 0;
    ++FilesInList;
    BytesInList += Bytes;
    WidenColumn(0, Entry.FileName);
    WidenColumn(1, Entry.VolumeLabel);
    WidenColumn(2, Entry.FolderName);
    WidenColumn(3, CleanupCount(Bytes));
    // Read back from the row just posted, so the width belongs to the text the grid will draw in
    // the regional format. This works only while the table still stands on that row.
    if (Entry.HasDate) WidenColumn(4, ResultTable->FieldByName("DateModified")->Text());
    if (Entry.HasTime) WidenColumn(5, ResultTable->FieldByName("TimeModified")->Text());
    WidenColumn(6, Attr);
}

void TDupCleanForm::CreateList() {
    // Remembers the pattern this list is made with. PatternEditExit compares against it to tell an
    // edited pattern from a mere change of focus.
    FScanPattern = PatternEdit->Text();
    RunMessage->SetCaption("");
    static constexpr const char* kStartHeadings[] = {"FileName",  "Volume Label",  "Folder Name",
                                                     "File Size", "Date Modified", "Time Modified",
                                                     "Attribute"};
    for (int I = 0; I < 7; ++I) {
        FColumnWidths[I] = 0;
        // Each width starts from its heading, so an empty list still gets columns wide enough for
        // their titles.
        WidenColumn(I, kStartHeadings[I]);
    }
    // The rows are written untagged, so the tag counters have to start from zero with them; a new
    // list does not carry over earlier tags.
    FilesInList = BytesInList = TaggedFiles = TaggedBytes = 0;
    // Only mode 0 looks for duplicates. The general cleanup (1) and the retrieve (2) share the
    // pattern scan.
    if (Mode == 0)
        ScanForDuplicates();
    else
        ScanForPattern();
    ShowCleanupCounters();
    // Column 0 is the tag column and keeps its fixed width, hence I + 1. The 8 added leave room
    // between the text and the cell's edges.
    for (int I = 0; I < 7; ++I) Grid->Column(I + 1)->SetWidth(FColumnWidths[I] + 8);
}

void TDupCleanForm::ShowCleanupCounters() {
    ShowListCounterValues(*this, FilesInList, BytesInList, TaggedFiles, TaggedBytes);
}

void TDupCleanForm::ScanForPattern() {
    RunScan("Scanning For Matching Files", false);
}

void TDupCleanForm::ScanForDuplicates() {
    RunScan("Scanning For Duplicate/Redundant Files", true);
}

// Both scans: one pass over the catalog in its primary order. The pattern scan writes every plain
// file that matches; the duplicate scan writes the runs of neighbouring plain files with equal keys.
// The primary order puts names that differ only in letter case next to each other, so a run of
// neighbours is gathered by the key without regard to case, and within it the entries whose key is
// exactly equal to another's form a group, wherever another spelling lies between them.
void TDupCleanForm::RunScan(const char* Caption, bool Duplicates) {
    catalog::TProgressForm* Progress = catalog::ProgressForm;
    if (Progress) Progress->ShowForm(Caption, true);
    Application->ProcessMessages();
    // The scan handles pending messages as it goes, so without this a click could start a second
    // scan inside the first. It is undone after the catch block and so also after a failure.
    SetEnabled(false);
    // These record how far the scan came: ControlsOff says that DisableControls needs its
    // counterpart, Normal that the scan ended without an exception. A cancelled scan counts as
    // normal, since its rows are kept.
    bool Normal = false, ControlsOff = false;
    std::vector<TCleanupEntry> Run;
    std::string RunKey;
    // Writes the entries of the gathered run whose exact key occurs at least twice. With the keys
    // a.txt, A.TXT and a.txt, the first and third count 2 and are written, while the second finds
    // only itself and is left out. Each entry is compared with the whole run, so the work grows
    // with the square of its length.
    auto FlushRun = [&] {
        for (size_t I = 0; I < Run.size(); ++I) {
            const std::string Key = CleanupNameKey(Run[I].FileName, UseVersions->Checked());
            size_t Same = 0;
            for (const TCleanupEntry& Other : Run)
                if (CleanupNameKey(Other.FileName, UseVersions->Checked()) == Key) ++Same;
            if (Same >= 2) WriteResultRow(Run[I]);
        }
        Run.clear();
    };
    // Texts are measured in the grid's font of this scan; volume records read as they stand now.
    FListWidths.reset();
    FVolumeFrom.clear();
    try {
        MakeResultsTable();
        // The window's own new table, held alone while it is filled: its rows are written without
        // making each one known to other users of the table first.
        ResultTable->Close();
        ResultTable->SetExclusive(true);
        ResultTable->Open();
        // The primary order is what brings equal names together; the duplicate scan would miss
        // groups in any other order.
        SrchCatalogTable->SetIndexName("");
        SrchCatalogTable->Open();
        // Keeps the grid and the row details from following each inserted row, which would cost a
        // redraw and three lookups a time.
        ResultTable->DisableControls();
        ControlsOff = true;
        // A malformed pattern throws here, inside the try block, so it ends in the message below
        // with the result table open and empty.
        const TMask Pattern(Trim(FScanPattern));
        // The fields are looked up once and then read for each record, since a search by name for
        // every record would add up over a large catalog.
        TField* Name = SrchCatalogTable->FieldByName("FileName");
        TField* Volume = SrchCatalogTable->FieldByName("VolumeLabel");
        TField* Folder = SrchCatalogTable->FieldByName("FolderName");
        TField* Archive = SrchCatalogTable->FieldByName("ArchiveID");
        TField* Size = SrchCatalogTable->FieldByName("FileSize");
        TField* Date = SrchCatalogTable->FieldByName("DateModified");
        TField* Time = SrchCatalogTable->FieldByName("TimeModified");
        TField* Attr = SrchCatalogTable->FieldByName("Attribute");
        TField* Category = SrchCatalogTable->FieldByName("CategoryCode");
        TField* Tag = SrchCatalogTable->FieldByName("Tag");
        const int Total = SrchCatalogTable->RecordCount();
        int Done = 0, Shown = 0;
        // Reads through the table's fields, so it returns the record the table stands on. In the
        // stored-record walk it must therefore be called from within the callback for that record.
        const auto ReadEntry = [&] {
            TCleanupEntry E;
            E.FileName = Name->AsString();
            E.VolumeLabel = Volume->AsString();
            E.FolderName = Folder->AsString();
            E.FileSize = Size->AsString();
            E.HasDate = !Date->IsNull();
            E.Date = E.HasDate ? Date->AsDateTime() : 0;
            E.HasTime = !Time->IsNull();
            E.Time = E.HasTime ? Time->AsDateTime() : 0;
            E.Attribute = Attr->AsInteger();
            E.CategoryCode = Category->AsString();
            E.Tag = Tag->AsInteger();
            return E;
        };
        // The pattern scan walks as the file search does: the records read in long stretches in the
        // file's order, a name and archive tested on their stored bytes, the matches put in the
        // catalog's primary order afterwards. Where that walk does not apply the table is walked
        // record by record below.
        bool Walked = false;
        // Another kind of cursor gives null here and leaves the work to the loop further down. The
        // duplicate scan goes there as well, as it needs neighbours in key order, and so does a
        // table in natural order, which has no key to sort the matches by.
        auto* Engine = dynamic_cast<dbengine::TDataCursor*>(SrchCatalogTable->Cursor());
        reports::TStoredText NameAt, ArchiveAt;
        if (!Duplicates && Engine != nullptr && !Engine->IsNaturalOrder() &&
            reports::FindStoredField(*Engine, "FileName", dbengine::fldString, NameAt) &&
            reports::FindStoredField(*Engine, "ArchiveID", dbengine::fldString, ArchiveAt)) {
            const size_t KeySize = Engine->GetKeySize();
            bool Descending = false;
            const bool AsBytes = Engine->KeysOrderAsBytes(KeySize, Descending);
            // The matches and their keys in blocks that stay where they are: a store that grew by
            // moving what it held would make one stretch of the walk as long as all before it,
            // and keep Cancel waiting that long.
            std::deque<TCleanupEntry> Found;
            constexpr size_t kKeyBlockBytes = 256 << 10;
            // A key of 100 bytes gives 262144 / 100 = 2621 keys to a block. The inner maximum
            // prevents a division by zero, and the outer one leaves room for one key even if it is
            // larger than a block.
            const size_t KeysPerBlock = std::max<size_t>(1, kKeyBlockBytes / std::max<size_t>(KeySize, 1));
            std::vector<std::unique_ptr<uint8_t[]>> KeyBlocks;
            const auto KeyOf = [&](size_t I) {
                return KeyBlocks[I / KeysPerBlock].get() + (I % KeysPerBlock) * KeySize;
            };
            bool Cancelled = false;
            constexpr int kWalkAttempts = 3;
            // When a walk reports that it did not get through whole, it starts again from nothing,
            // up to three times. The matches and keys are cleared first, or entries of the broken
            // attempt would appear twice.
            for (int Attempt = 0; Attempt < kWalkAttempts && !Walked && !Cancelled; ++Attempt) {
                Found.clear();
                KeyBlocks.clear();
                Done = 0;
                const bool Whole = SrchCatalogTable->ScanTableRecords(
                    [&](const uint8_t* Record) {
                        if (Cancelled) return false;
                        ++Done;
                        // An entry with an archive ID is not a plain file and is passed over. The
                        // archive is tested first, so the name is matched against the pattern only
                        // for the entries that remain.
                        if (!Trim(reports::StoredText(Record, ArchiveAt)).empty() ||
                            !Pattern.Matches(reports::StoredText(Record, NameAt)))
                            return true;
                        // True when the blocks are full, and at the very first match, when there
                        // are none. The new block must exist before KeyOf is called for the next
                        // free place.
                        if (Found.size() == KeyBlocks.size() * KeysPerBlock)
                            KeyBlocks.push_back(
                                std::make_unique_for_overwrite<uint8_t[]>(KeysPerBlock * KeySize));
                        // The key is built before the entry is added, while Found.size() is still
                        // the number this match will have. The other way round, key and entry
                        // would be off by one.
                        Engine->BuildKey(Record, KeyOf(Found.size()));
                        Found.push_back(ReadEntry());
                        return true;
                    },
                    [&] {
                        // Between stretches: the gauge, the window's messages and Cancel.
                        if (Total > 0 && Done * 100 / Total != Shown) {
                            Shown = Done * 100 / Total;
                            if (Progress) Progress->ProgressBar->SetProgress(Shown);
                        }
                        Application->ProcessMessages();
                        if (Progress && Progress->CancelPressed) Cancelled = true;
                        return true;
                    });
                // A cancelled walk counts as done: the matches found so far are sorted and
                // written, and the record-by-record loop does not begin again.
                Walked = Whole || Cancelled;
            }
            if (Walked) {
                // Keys that order as bytes are compared by their first eight bytes, kept beside
                // each match's number, and only past those where they agree: the sort is done
                // within a moment, and a Cancel pressed meanwhile waits little.
                struct TPlace {
                    uint64_t Head;
                    uint32_t I;
                };
                std::vector<TPlace> Places(Found.size());
                const size_t HeadBytes = std::min<size_t>(KeySize, 8);
                for (uint32_t I = 0; I < Places.size(); ++I) {
                    uint64_t Head = 0;
                    // The first byte goes to the top, so comparing two heads as numbers gives the
                    // same order as comparing their bytes. A two-byte key 41 42 becomes
                    // 0x4142000000000000; the zeros are alike for all keys, which have one length.
                    for (size_t B = 0; B < 8; ++B) Head = Head << 8 | (B < HeadBytes ? KeyOf(I)[B] : 0);
                    // Where keys do not order as bytes the heads are all 0, which makes the
                    // comparison below go to CompareKeys each time.
                    Places[I] = {AsBytes ? Head : 0, I};
                }
                std::stable_sort(Places.begin(), Places.end(), [&](const TPlace& A, const TPlace& B) {
                    if (A.Head != B.Head) return Descending ? A.Head > B.Head : A.Head < B.Head;
                    const int C = AsBytes ? std::memcmp(KeyOf(A.I), KeyOf(B.I), KeySize)
                                          : Engine->CompareKeys(KeyOf(A.I), KeyOf(B.I), KeySize);
                    // The direction is turned only for the plain byte comparison, which knows
                    // nothing of a descending index; the result of CompareKeys is used as it
                    // comes. Equal keys keep the order of the walk because the sort is stable.
                    return (AsBytes && Descending) ? C > 0 : C < 0;
                });
                std::vector<uint32_t> Order(Places.size());
                for (size_t I = 0; I < Places.size(); ++I) Order[I] = Places[I].I;
                // Cancel pressed while the rows are written keeps those written.
                bool StopWriting = false;
                for (size_t I = 0; I < Order.size() && !StopWriting; ++I) {
                    WriteResultRow(Found[Order[I]]);
                    if ((I & 255) == 255) Application->ProcessMessages();
                    // CancelPressed is still set if the walk itself was cancelled. Without the
                    // test of Cancelled the writing would then stop after its first row, instead
                    // of showing everything found until then.
                    StopWriting = !Cancelled && Progress && Progress->CancelPressed;
                }
                Cancelled = Cancelled || StopWriting;
                if (Cancelled) {
                    platform::MessageBeep(platform::MB_ICONASTERISK);
                    MessageDlg(
                        "You Cancelled This Operation - Korvane Will Show You What It Found, But The List "
                        "May "
                        "Not Be Complete",
                        mtInformation, {mbOK}, 0);
                }
            }
        }
        if (!Walked) {
            // Walks that failed have already moved the counter, so the gauge begins at zero again
            // for this pass.
            Done = Shown = 0;
            SrchCatalogTable->First();
        }
        while (!Walked && !SrchCatalogTable->Eof()) {
            // Only the loop ends here. The run being gathered is still written by the FlushRun
            // after it, so a group met just before the cancel is shown.
            if (Progress && Progress->CancelPressed) {
                platform::MessageBeep(platform::MB_ICONASTERISK);
                MessageDlg(
                    "You Cancelled This Operation - Korvane Will Show You What It Found, But The List May "
                    "Not Be Complete",
                    mtInformation, {mbOK}, 0);
                break;
            }
            if (Trim(Archive->AsString()).empty() && Pattern.Matches(Name->AsString())) {
                TCleanupEntry E = ReadEntry();
                if (!Duplicates) {
                    WriteResultRow(E);
                } else {
                    const std::string Folded =
                        AnsiUpperCase(CleanupNameKey(E.FileName, UseVersions->Checked()));
                    // A new folded key ends the run before it. The flush has to come before RunKey
                    // is replaced and the entry added, or the entry would be counted in the wrong
                    // run. At the first match the run is empty and nothing is written.
                    if (Folded != RunKey) FlushRun();
                    RunKey = Folded;
                    Run.push_back(std::move(E));
                }
            }
            ++Done;
            // The gauge is touched only when the whole percent changes, at most about a hundred
            // times, however many records there are. Total is tested first because an empty
            // catalog would divide by zero.
            if (Total > 0 && Done * 100 / Total != Shown) {
                Shown = Done * 100 / Total;
                if (Progress) Progress->ProgressBar->SetProgress(Shown);
            }
            SrchCatalogTable->Next();
            // Pending messages every few hundred records: often enough for Cancel and the window
            // to answer at once, seldom enough to cost the walk little.
            if (Done % 256 == 0) Application->ProcessMessages();
        }
        // The last run has no following key to end it. After a pattern scan Run is empty, and this
        // does nothing.
        FlushRun();
        Normal = true;
    } catch (const std::exception& E) {
        // An exception between Insert and Post leaves a half-filled row behind, which is thrown
        // away before the table is closed and opened again below.
        if (ResultTable->Active() && ResultTable->State() != dsBrowse) ResultTable->Cancel();
        // The list's table lies in the catalogs' folder: a full or read-only disk is said in words.
        catalog::ErrorBox(catalog::ReasonText(E, catalog::CatalogDataFolder));
        // Without its list the window would stand empty: it closes once the scan is over.
        if (!ResultTable->Active()) PostMessage(Handle(), WM_CLOSE, 0, 0);
    }
    SrchCatalogTable->Close();
    if (ControlsOff) ResultTable->EnableControls();
    // Shared again once filled (the grid follows the table as it is opened again).
    if (ResultTable->Exclusive()) {
        try {
            ResultTable->Close();
            ResultTable->SetExclusive(false);
            ResultTable->Open();
        } catch (const std::exception& E) {
            catalog::ErrorBox(catalog::ReasonText(E, catalog::CatalogDataFolder));
        }
    }
    // The window is enabled before the progress window goes. Windows does not activate a disabled
    // window, so in the other order the front place could pass to another program.
    SetEnabled(true);
    if (Progress) Progress->HideForm();
    // After a failure the position is left as it is, since moving in a table that has just failed
    // could raise the next error outside the try block.
    if (ResultTable->Active() && Normal) ResultTable->First();
}

// ---- Row details ----------------------------------------------------------------------------------

void TDupCleanForm::ShowRowDetails() {
    // All three texts start empty and are set at the end in any case, so an empty list clears the
    // details of the row shown before.
    std::string Comment, Category, From;
    if (ResultTable->Active() && !ResultTable->IsEmpty()) {
        try {
            if (CmtCatalogTable->Active() &&
                CmtCatalogTable->FindKey({Variant(ResultTable->FieldByName("FTag")->AsInteger())}))
                Comment = CmtCatalogTable->FieldByName("Comment")->AsString();
            const std::string Code = ResultTable->FieldByName("CategoryCode")->AsString();
            Category = Code;
            // The code alone is shown when it has no description; otherwise the description
            // follows it after two spaces. A blank code is not sought at all.
            if (!Trim(Code).empty() && CategoryTable->Active() && CategoryTable->FindKey({Variant(Code)}))
                Category += "  " + CategoryTable->FieldByName("Description")->AsString();
            From = ResultTable->FieldByName("CatalogedFrom")->AsString();
        } catch (const std::exception&) {
            // The details stay blank when a table cannot be read.
        }
    }
    CommentMemo->SetText(Comment);
    CategoryText->SetCaption(Category);
    CatalogedFromText->SetCaption(From);
}

// ---- Options and commands -------------------------------------------------------------------------

void TDupCleanForm::UseVersionsClick() {
    if (WindowShown) CreateList();
}

void TDupCleanForm::IgnoreSquelchedClick() {
    // Squelching affects only how rows are drawn and whether they can be tagged, not which rows
    // the list holds, so a repaint is enough and the tags stay.
    if (WindowShown) Grid->Invalidate();
}

void TDupCleanForm::PatternEditExit() {
    // Leaving the box with the same text does not rebuild the list, which would take time and lose
    // the tags.
    if (PatternEdit->Text() != FScanPattern) CreateList();
}

void TDupCleanForm::ApplyBtnClick() {
    // Apply works by moving the focus. As the default button it is also pressed by Enter in the
    // pattern box, and the focus leaving that box runs PatternEditExit, which builds the list if
    // the pattern has changed.
    if (ApplyBtn->CanFocus()) ApplyBtn->SetFocus();
}

void TDupCleanForm::Panel6Click() {
    const std::string Before = catalog::CurrentCatalogName;
    {
        std::unique_ptr<catalog::TSelectCatalogForm> Select(new catalog::TSelectCatalogForm(Application));
        Select->ShowModal();
    }
    ActiveCatalogName->SetCaption(catalog::CurrentCatalogName);
    // Choosing the same catalog again keeps the list and its tags.
    if (catalog::CurrentCatalogName == Before) return;
    try {
        OpenWindowTables();
    } catch (const std::exception& E) {
        catalog::ErrorBox(catalog::ReasonText(E, catalog::CatalogDataFolder));
        // If the new catalog's tables do not open, no scan is started, since it would read from
        // tables that are not ready.
        return;
    }
    CreateList();
}

void TDupCleanForm::SquelchManagementBtnClick() {
    catalog::ShowToolsSettingsForm(1);
}

// ---- Squelching and tags --------------------------------------------------------------------------

bool TDupCleanForm::IsEntrySquelched() {
    // A retrieve does not squelch, and a ticked "Ignore Squelched" turns the rules off, so rows on
    // squelched disks can be tagged too. Otherwise the answer belongs to the current record of
    // ResultTable, and callers make sure there is one.
    if (Retrieving() || IgnoreSquelched->Checked()) return false;
    return NoRunSquelch().IsDiskSquelched(ResultTable->FieldByName("VolumeLabel")->AsString(),
                                          ResultTable->FieldByName("CatalogedFrom")->AsString(),
                                          catalog::CleanupSquelch, false);
}

void TDupCleanForm::TagResultRow() {
    // A row already tagged is left alone, so it is not counted twice. Squelching is not checked
    // here; that is up to the caller, as ToggleResultRow and ApplyToAllRows do.
    if (ResultTable->FieldByName("Tagged")->AsBoolean()) return;
    ++TaggedFiles;
    TaggedBytes += RowBytes();
    ResultTable->Edit();
    ResultTable->FieldByName("Tagged")->SetAsBoolean(true);
    ResultTable->Post();
}

void TDupCleanForm::UntagResultRow() {
    // The counterpart of the test in TagResultRow: taking off a tag that is not there would drive
    // the counters below the true number.
    if (!ResultTable->FieldByName("Tagged")->AsBoolean()) return;
    --TaggedFiles;
    TaggedBytes -= RowBytes();
    ResultTable->Edit();
    ResultTable->FieldByName("Tagged")->SetAsBoolean(false);
    ResultTable->Post();
}

void TDupCleanForm::ToggleResultRow(bool Refresh) {
    // A tag can be removed from a squelched row but not set on one, so a row tagged before its
    // disk was squelched can still be cleared by a click.
    if (ResultTable->FieldByName("Tagged")->AsBoolean())
        UntagResultRow();
    else if (!IsEntrySquelched())
        TagResultRow();
    if (Refresh) ShowCleanupCounters();
}

void TDupCleanForm::GridLockedCellClick(int32_t Row) {
    if (Row < 0 || !ResultTable->Active() || ResultTable->IsEmpty()) return;
    // The grid is moved to the clicked row first, because ToggleResultRow works on the current
    // record and the click may be on another row.
    Grid->SetActiveRow(Row);
    ToggleResultRow(true);
    ResultTable->Refresh();
}

void TDupCleanForm::ApplyToAllRows(const std::string& Mask, TTagAction Action) {
    // Indexed by the value of the action, so the texts must stay in the order of TTagAction; a new
    // action needs its caption at the same place.
    static constexpr const char* kCaptions[] = {
        "Tagging All Files", "UnTagging All Files", "Tagging Files Matching The Specified Filespec",
        "UnTagging Files Matching The Specified Filespec", "Inverting All Tags"};
    if (!ResultTable->Active()) return;
    std::unique_ptr<TMask> Compiled;
    if (Action == TTagAction::TagMatching || Action == TTagAction::UntagMatching) {
        // Compiled before any row changes: a malformed mask changes no tag.
        try {
            Compiled = std::make_unique<TMask>(Mask);
        } catch (const std::exception& E) {
            catalog::ErrorBox(E.what());
            return;
        }
    }
    catalog::TProgressForm* Progress = catalog::ProgressForm;
    if (Progress) Progress->ShowForm(kCaptions[static_cast<int>(Action)], false);
    TBookmark Mark = ResultTable->GetBookmark();
    // The pass moves through the whole table, so the grid is kept still. It is released only after
    // the bookmark has been restored, and then redraws once at the old place.
    ResultTable->DisableControls();
    {
        TToolBusyCursor Hourglass;
        const int Total = ResultTable->RecordCount();
        int Done = 0;
        // Editing rows while walking over them is sound here because Tagged is in neither index of
        // the table: posting a row does not move it, so none is met twice or missed.
        for (ResultTable->First(); !ResultTable->Eof(); ResultTable->Next()) {
            ++Done;
            // Squelched rows are passed over for each of the actions, clearing included, so a tag
            // set before the disk was squelched survives this pass.
            if (!IsEntrySquelched()) {
                switch (Action) {
                    case TTagAction::TagAll:
                        TagResultRow();
                        break;
                    case TTagAction::ClearTags:
                        UntagResultRow();
                        break;
                    case TTagAction::TagMatching:
                        if (Compiled->Matches(ResultTable->FieldByName("FileName")->AsString()))
                            TagResultRow();
                        break;
                    case TTagAction::UntagMatching:
                        if (Compiled->Matches(ResultTable->FieldByName("FileName")->AsString()))
                            UntagResultRow();
                        break;
                    case TTagAction::Invert:
                        // Passes false so that the counters are not redrawn for each row; they are
                        // shown once after the loop.
                        ToggleResultRow(false);
                        break;
                }
            }
            if (Progress && Total > 0) Progress->ProgressBar->SetProgress(Done * 100 / Total);
        }
        ShowCleanupCounters();
        try {
            ResultTable->GotoBookmark(Mark);
        } catch (const std::exception&) {
            // The list keeps the position the pass ended on.
        }
        ResultTable->EnableControls();
    }
    if (Progress) Progress->HideForm();
    ResultTable->Refresh();
}

void TDupCleanForm::TagAllBtnClick() {
    ApplyToAllRows("", TTagAction::TagAll);
}

void TDupCleanForm::ClearTagsBtnClick() {
    ApplyToAllRows("", TTagAction::ClearTags);
}

void TDupCleanForm::InvertTagsBtnClick() {
    ApplyToAllRows("", TTagAction::Invert);
}

namespace {

// The mask of "Tag Several" or "Untag Several"; false when the user cancels.
bool AskCleanupMask(bool Tag, std::string& Mask) {
    std::unique_ptr<catalog::TGetStringForm> Ask(new catalog::TGetStringForm(Application));
    Ask->SetCaption(Tag ? "Tag Several" : "UnTag Several");
    Ask->Prompt->SetCaption(Tag ? "Tag Files Conforming To This Filespec"
                                : "UnTag Files Conforming To This Filespec");
    // On cancel Mask is left untouched, and the callers start no pass.
    if (Ask->ShowModal() != mrOk) return false;
    Ask->Hide();
    Mask = Trim(Ask->ResultString->Text());
    return true;
}

}  // namespace

void TDupCleanForm::TagSeveralBtnClick() {
    std::string Mask;
    if (AskCleanupMask(true, Mask)) ApplyToAllRows(Mask, TTagAction::TagMatching);
}

void TDupCleanForm::UntagSeveralBtnClick() {
    std::string Mask;
    if (AskCleanupMask(false, Mask)) ApplyToAllRows(Mask, TTagAction::UntagMatching);
}

// ---- The main window's commands -------------------------------------------------------------------

void ShowDupCleanForm(int Mode) {
    auto* Form = TCustomForm::Create<TDupCleanForm>(Application);
    try {
        // Has to be set before ShowModal, because FormShow and CreateList, which run while the
        // window opens, decide by it. Mode 0 keeps the caption and controls given by the
        // constructor.
        Form->Mode = Mode;
        if (Mode == 1) {
            Form->SetCaption("General File Cleanup");
            Form->UseVersions->SetVisible(false);
            Form->UseVersions->SetEnabled(false);
            // With the versions box above it hidden, this box and the button beside it are moved
            // to the middle of the row.
            Form->IgnoreSquelched->SetTop(12);
            Form->SquelchManagementBtn->SetTop(10);
            Form->HelpContext = 83;
        } else if (Mode == 2) {
            Form->SetCaption("Retrieve Cataloged Files");
            for (TCheckBox* C : {Form->UseVersions, Form->IgnoreSquelched}) {
                C->SetVisible(false);
                C->SetEnabled(false);
            }
            Form->VersionsPanel->SetVisible(false);
            Form->HelpContext = 84;
        }
        Form->ShowModal();
    } catch (...) {
        // The window is held by a plain pointer, so it is freed both here, before the exception
        // goes on, and after a normal close. Freeing it runs the destructor, which commits the
        // pending removals of erased files.
        Form->Free();
        throw;
    }
    Form->Free();
}

}  // namespace tools
