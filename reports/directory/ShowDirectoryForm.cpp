/*
 * Reads the directory of a mapped drive into a table named New and shows it in a grid, in one
 * window with a criteria face and a listing face. BitBtn1Click copies the criteria into a scan
 * run, takes figures and column widths back from it, and has ShowListing open the table and swap
 * the faces. The labels, column ticks and measured widths filled here are also what the To Disk
 * output reads. Choices that must outlast the window sit in check boxes and hidden labels, which
 * the close handler brings up to date before they are saved.
 */
#include "reports/directory/ShowDirectoryForm.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "catalog/CatalogStore.h"
#include "catalog/FormParts.h"
#include "catalog/Globals.h"
#include "catalog/ProgressForm.h"
#include "catalog/TextHelpers.h"
#include "cataloging/dialogs/FileNotFoundForm.h"
#include "cataloging/dialogs/SelectDirectoryForm.h"
#include "cataloging/run/CatalogProgressForm.h"
#include "controls/entry/CtlState.h"
#include "controls/kit/CoolGauge.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/SysUtils.h"
#include "framework/data/DataSource.h"
#include "framework/data/Fields.h"
#include "framework/dbctrls/DBCtrls.h"
#include "framework/dbctrls/DBGrids.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/ComboBox.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/FileCtrl.h"
#include "framework/stdctrls/GroupBox.h"
#include "framework/stdctrls/Label.h"
#include "framework/stdctrls/Menus.h"
#include "platform/Beep.h"
#include "platform/FolderPlace.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "reports/filereport/FileReportScreenForm.h"
#include "reports/output/ReportButtonRow.h"
#include "reports/output/ReportWindowParts.h"
#include "sysutil/UtSpawn.h"

namespace reports {

using namespace framework;

namespace {

// The closing 0 makes a zero print as 0 instead of an empty text, and the commas group thousands,
// so 1010 becomes 1,010.
constexpr const char* kDirSizeFormat = "###,###,###,###,##0";
constexpr const char* kDirCountFormat = "#,###,###,##0";
// The criteria face is held at exactly this size. The width is also the base from which FormResize
// works out how far to shift the totals.
constexpr int kDirSpecWidth = 600;
constexpr int kDirSpecHeight = 363;

// The settings kept between sessions, in the section the Catalog Disk criteria use too.
constexpr const char* kDirStoredProperties =
    "LastDriveLabel.Caption\n"
    "ExpandIndexLabel.Caption\n"
    "Recurse.Checked\n"
    "IgnoreRecycle.Checked\n"
    "KeepInMemory.Checked\n"
    "optHandleARJMulti.Checked\n"
    "optHandleSFXArchives.Checked\n"
    "optGetMainArchiveComment.Checked\n"
    "optCopyMainArchiveComment.Checked\n"
    "optHandleDIZ.Checked\n"
    "optDIZOverride.Checked\n"
    "doARC.Checked\n"
    "doARJ.Checked\n"
    "doDWC.Checked\n"
    "doHYP.Checked\n"
    "doLBR.Checked\n"
    "doLZH.Checked\n"
    "doLZS.Checked\n"
    "doPAK.Checked\n"
    "doRAR.Checked\n"
    "doSQZ.Checked\n"
    "doZIP.Checked\n"
    "doZOO.Checked\n"
    "doCAB.Checked\n"
    "ListWidthLabel.Caption\n"
    "ListHeightLabel.Caption\n"
    "ListLeftLabel.Caption\n"
    "ListTopLabel.Caption\n"
    "AFileName1.Checked\n"
    "BFolderName1.Checked\n"
    "CArchiveID1.Checked\n"
    "DFileSize1.Checked\n"
    "EDateModified1.Checked\n"
    "FTimeModified1.Checked\n"
    "GAttribute1.Checked\n"
    "HComment1.Checked\n"
    "ExpandComment.Checked\n"
    "ShowTotals.Checked\n"
    "FileGrid.Font\n"
    "FileGrid.TitleFont\n"
    "DBMemo1.Font\n";

// A listing column: its pop-up item, the field the grid shows, and the grid's alignments.
struct TDirGridColumn {
    // Becomes the menu item's component name, so it has to match the name in front of .Checked in
    // the stored properties, or the column's tick is no longer kept.
    const char* ItemName;
    const char* ItemCaption;
    // AttributeStr and CommentStr are calculated fields that AddListingFields adds; the other
    // names are fields of the table itself.
    const char* Field;
    TAlignment Cell;
    TAlignment Title;
};
// The position in this table is the column number. ColumnItems, ColumnChars, ColumnPixels,
// kDirectoryHeadings and RowTexts use the same order, so adding or moving a column means changing
// them together.
constexpr TDirGridColumn kDirGridColumns[kDirectoryColumns] = {
    {"AFileName1", "&A. FileName", "FileName", taLeftJustify, taLeftJustify},
    {"BFolderName1", "&B. Folder Name", "FolderName", taLeftJustify, taLeftJustify},
    {"CArchiveID1", "&C. Archive ID", "ArchiveID", taLeftJustify, taLeftJustify},
    {"DFileSize1", "&D. File Size", "FileSize", taRightJustify, taCenter},
    {"EDateModified1", "&E. Date Modified", "DateModified", taCenter, taCenter},
    {"FTimeModified1", "&F. Time Modified", "TimeModified", taCenter, taCenter},
    {"GAttribute1", "&G. Attribute", "AttributeStr", taCenter, taCenter},
    {"HComment1", " &H. Comment", "CommentStr", taLeftJustify, taLeftJustify},
};

// The value passes through a double, which holds whole numbers exactly up to 2 to the power of 53.
std::string DirSizeText(int64_t Value) {
    return FormatFloat(kDirSizeFormat, double(Value));
}

// Height counts for the strips at the top and bottom; a client panel is stretched over the room
// that is left, and the side panels get their width from the caller.
TPanel* DirPanel(TComponent& Owner, TWinControl& Parent, const char* Name, TAlign Align, int Height) {
    auto* panel = NewComponent<TPanel>(&Owner);
    panel->SetName(Name);
    panel->SetParent(&Parent);
    panel->SetBevelOuter(bvNone);
    panel->SetCaption("");
    panel->SetHeight(Height);
    panel->SetAlign(Align);
    return panel;
}

// A label Width wide and 15 high at Left, Top.
TLabel* DirLabel(TComponent& Owner, TWinControl& Parent, const char* Name, int Left, int Top, int Width,
                 const std::string& Caption, TAlignment Align, bool Bold) {
    // The headings pass a null Name, and a std::string must not be built from a null pointer,
    // hence the empty text. The rectangle takes edges, not sizes: a label at 116 that is 130 wide
    // ends at 246.
    return NewReportLabel(Owner, Parent, Name ? Name : "", {Left, Top, Left + Width, Top + 15}, Caption,
                          Align, Bold);
}

// Reads a number kept as a label's caption. Set tells a blank label, where nothing has been
// stored, from a stored 0; text that is not a number gives 0 with Set still true.
int KeptNumber(TLabel* Label, bool& Set) {
    const std::string text = Trim(Label->Caption());
    Set = !text.empty();
    return Set ? StrToIntDef(text, 0) : 0;
}

}  // namespace

// Builds both faces in code, hooks the events and then attaches the stored settings. The state
// component comes after the faces because its property list names controls made there.
TShowDirectoryForm::TShowDirectoryForm(TComponent* AOwner) : TForm(AOwner) {
    SetCaption("Directory Of A Disk - Criteria");
    Position = poScreenCenter;
    SetBounds(Left(), Top(), kDirSpecWidth, kDirSpecHeight);
    // Equal minimum and maximum sizes pin the criteria face. ShowListing later lifts the maximum,
    // while the minimum stays in force for the listing.
    Constraints().SetMinWidth(kDirSpecWidth);
    Constraints().SetMinHeight(kDirSpecHeight);
    Constraints().SetMaxWidth(kDirSpecWidth);
    Constraints().SetMaxHeight(kDirSpecHeight);

    ReportTable = NewComponent<dbsql::TDbTable>(this);
    ReportTable->SetName("ReportTable");
    ReportTable2 = NewComponent<dbsql::TDbTable>(this);
    ReportTable2->SetName("ReportTable2");
    // Both tables share a handler, which works on the data set it is passed and not on a fixed
    // table.
    for (dbsql::TDbTable* t : {ReportTable, ReportTable2})
        t->OnCalcFields = [this](TDataSet* D) { CalcListingFields(D); };
    DataSource1 = NewComponent<TDataSource>(this);
    DataSource1->SetName("DataSource1");
    DataSource1->SetDataSet(ReportTable);
    // Keeps the controls bound to this source from putting the table into edit mode when the user
    // types in them.
    DataSource1->AutoEdit = false;
    Spawn = NewReportSpawn(*this);

    // Comes after the tables, the data source and Spawn, because the listing face hands them to
    // its grid, its memo and the file opener.
    BuildListingFace();
    BuildCriteriaFace();

    OnShow = [this](TObject*) { FormShow(); };
    OnResize = [this](TObject*) { FormResize(); };
    // Before the state hooks it: the drive and placement are noted, then the settings are saved.
    OnCloseQuery = [this](TObject*, bool& CanClose) { FormCloseQuery(CanClose); };
    Store = NewComponent<entry::TCtlRegistryStore>(this);
    Store->SetName("Store");
    ComponentState = NewComponent<entry::TCtlComponentState>(this);
    ComponentState->SetName("ComponentState");
    ComponentState->SetStorage(Store);
    ComponentState->SetSection("TCatalogDiskSpecForm");
    ComponentState->StoredProperties().SetText(kDirStoredProperties);
    SetActiveControl(BitBtn1);
    // FormResize places the controls relative to where they were built, so those positions are
    // noted once, after both faces exist. Working from the current positions instead would add a
    // new shift to the old one at each resize.
    for (int i = 0; i < SummaryPanel->ControlCount(); ++i)
        FSummaryLefts.emplace_back(SummaryPanel->Controls(i), SummaryPanel->Controls(i)->Left());
    for (int i = 0; i < TCPanel2->ControlCount(); ++i)
        FCommentLefts.emplace_back(TCPanel2->Controls(i), TCPanel2->Controls(i)->Left());
}

// The resize handler goes first, so that a size change during teardown does not reach panels that
// are being destroyed. The view form is bound to DataSource1 and has to be closed while that still
// exists.
TShowDirectoryForm::~TShowDirectoryForm() {
    OnResize = nullptr;
    CloseReportView(ViewForm, ViewOpen);
}

// Places the criteria at fixed coordinates, which works because this face cannot be resized. The
// ticks given here are defaults for when no setting has been stored.
void TShowDirectoryForm::BuildCriteriaFace() {
    SpecPanel = DirPanel(*this, *this, "SpecPanel", alClient, kDirSpecHeight);
    catalog::NewLabel(*this, *SpecPanel, "DriveLabel", 12, 10, 220, "Read Directory Of Drive:");
    DriveComboBox = catalog::NewControl<TDriveComboBox>(*this, *SpecPanel, "DriveComboBox", 12, 27, 220, 21);
    DriveComboBox->OnChange = [this](TObject*) { DriveComboBoxChange(); };
    catalog::NewLabel(*this, *SpecPanel, "StartDirLabel", 12, 56, 300, "Start Reading From This Folder");
    StartDir = catalog::NewControl<TEdit>(*this, *SpecPanel, "StartDir", 12, 73, 534, 21);
    // The box takes no typing: its text comes from the drive box or the folder dialog, which keeps
    // the folder in step with the chosen drive.
    StartDir->SetReadOnly(true);
    StartDir->SetColor(clBtnFace);
    StartDir->SetTabStop(false);
    SpeedButton1 = catalog::NewControl<TSpeedButton>(*this, *SpecPanel, "SpeedButton1", 552, 72, 24, 23);
    SpeedButton1->SetCaption("...");
    SpeedButton1->Hint = "Select Directory From List";
    SpeedButton1->SetShowHint(true);
    SpeedButton1->OnClick = [this](TObject*) { SpeedButton1Click(); };

    auto check = [this](TWinControl& Parent, const char* Name, int Left, int Top, int Width,
                        const char* Caption, bool Checked) {
        auto* box = catalog::NewControl<TCheckBox>(*this, Parent, Name, Left, Top, Width, 17);
        box->SetCaption(Caption);
        box->SetChecked(Checked);
        return box;
    };
    Recurse = check(*SpecPanel, "Recurse", 12, 100, 300, "Scan All Sub-Folders Within This Folder", true);
    IgnoreRecycle =
        check(*SpecPanel, "IgnoreRecycle", 12, 118, 300, "Skip Files In The Windows Recycle Bin", true);
    KeepInMemory =
        check(*SpecPanel, "KeepInMemory", 12, 136, 300, "Keep Temporary Database(s) In Memory", false);

    catalog::NewLabel(*this, *SpecPanel, "ExpandLabel", 12, 158, 200, "Expand Archives:");
    optExpandArchives =
        catalog::NewControl<TComboBox>(*this, *SpecPanel, "optExpandArchives", 12, 174, 140, 21);
    optExpandArchives->SetStyle(csDropDownList);
    // These texts are more than captions: BitBtn1Click passes the selected one to the run as its
    // ExpandMode. FormShow relies on there being three items, with Never at index 1.
    optExpandArchives->Items().Add("Always");
    optExpandArchives->Items().Add("Never");
    optExpandArchives->Items().Add("On Demand");
    optExpandArchives->SetItemIndex(1);
    optHandleARJMulti = check(*SpecPanel, "optHandleARJMulti", 12, 202, 190, "Handle ARJ Multi-Disks", false);
    optHandleSFXArchives =
        check(*SpecPanel, "optHandleSFXArchives", 12, 221, 190, "Handle SFX Archives", false);
    optGetMainArchiveComment =
        check(*SpecPanel, "optGetMainArchiveComment", 12, 240, 190, "Get Main Archive Comment", false);
    optCopyMainArchiveComment =
        check(*SpecPanel, "optCopyMainArchiveComment", 12, 259, 190, "Copy Main Archive Comment", false);
    optHandleDIZ = check(*SpecPanel, "optHandleDIZ", 12, 278, 190, "Handle File_ID.DIZ Comments", false);
    optDIZOverride = check(*SpecPanel, "optDIZOverride", 12, 297, 190, "Override With FILE_ID.DIZ", false);

    FormatGroup = catalog::NewControl<TGroupBox>(*this, *SpecPanel, "FormatGroup", 320, 100, 262, 186);
    FormatGroup->SetCaption("Archive Formats To Process If Necessary");
    struct TFormat {
        // Points at the form's own member pointer, so one loop can create the box and store it in
        // its field.
        TCheckBox** Box;
        const char* Name;
        const char* Caption;
    };
    const TFormat formats[] = {
        {&doARC, "doARC", "ARC"},         {&doARJ, "doARJ", "ARJ"}, {&doDWC, "doDWC", "DWC"},
        {&doHYP, "doHYP", "Hyper"},       {&doLBR, "doLBR", "LBR"}, {&doLZH, "doLZH", "LHArc"},
        {&doLZS, "doLZS", "LARC"},        {&doPAK, "doPAK", "PAK"}, {&doRAR, "doRAR", "RAR"},
        {&doSQZ, "doSQZ", "SQZ"},         {&doZIP, "doZIP", "ZIP"}, {&doZOO, "doZOO", "ZOO"},
        {&doCAB, "doCAB", "Windows CAB"},
    };
    // Boxes fill two columns row by row. Index 3 falls in column 1 and row 1, so it stands at left
    // 10 + 130 = 140 and top 20 + 23 = 43.
    for (size_t i = 0; i < std::size(formats); ++i)
        *formats[i].Box = check(*FormatGroup, formats[i].Name, 10 + int(i % 2) * 130, 20 + int(i / 2) * 23,
                                120, formats[i].Caption, false);
    SelAllBtn = catalog::NewDialogButton(*this, *SpecPanel, "SelAllBtn", bkCustom, 320, 287);
    SelAllBtn->SetCaption("Select &All Archive Formats");
    SelAllBtn->SetWidth(262);
    SelAllBtn->SetHeight(22);
    ClearAllBtn = catalog::NewDialogButton(*this, *SpecPanel, "ClearAllBtn", bkCustom, 320, 310);
    ClearAllBtn->SetCaption("&Clear All Archive Formats");
    ClearAllBtn->SetWidth(262);
    ClearAllBtn->SetHeight(22);
    // Both buttons share one handler, which tells them apart by Sender.
    SelAllBtn->OnClick = [this](TObject* Sender) { SelAllBtnClick(Sender); };
    ClearAllBtn->OnClick = [this](TObject* Sender) { SelAllBtnClick(Sender); };

    BitBtn1 = catalog::NewDialogButton(*this, *SpecPanel, "BitBtn1", bkCustom, 314, 30);
    BitBtn1->SetCaption("&Read Directory");
    BitBtn1->SetWidth(120);
    BitBtn1->SetDefault(true);
    BitBtn1->OnClick = [this](TObject*) { BitBtn1Click(); };
    SpecCloseBtn = catalog::NewDialogButton(*this, *SpecPanel, "SpecCloseBtn", bkClose, 440, 30);
    SpecCloseBtn->SetWidth(68);
    SpecCloseBtn->Cancel = true;  // Escape closes the criteria
    SpecHelpBtn = catalog::NewDialogButton(*this, *SpecPanel, "SpecHelpBtn", bkHelp, 514, 30, &HelpContext);
    SpecHelpBtn->SetWidth(68);

    // Invisible labels serve as storage. The stored properties name their captions, so a drive
    // letter, a list index or a window position can be kept as text.
    auto kept = [this](const char* Name) {
        TLabel* l = catalog::NewLabel(*this, *SpecPanel, Name, 0, 0, 10, "");
        l->SetVisible(false);
        return l;
    };
    LastDriveLabel = kept("LastDriveLabel");
    ExpandIndexLabel = kept("ExpandIndexLabel");
    ListWidthLabel = kept("ListWidthLabel");
    ListHeightLabel = kept("ListHeightLabel");
    ListLeftLabel = kept("ListLeftLabel");
    ListTopLabel = kept("ListTopLabel");
}

// Builds the listing face hidden; ShowListing makes it visible once there is a table to show. Its
// strips are created before the grid that takes the remaining room.
void TShowDirectoryForm::BuildListingFace() {
    ResultPanel = DirPanel(*this, *this, "ResultPanel", alClient, kDirSpecHeight);
    ResultPanel->SetVisible(false);

    // ---- the volume's figures
    SummaryPanel = DirPanel(*this, *ResultPanel, "SummaryPanel", alTop, 40);
    const char* headings[6] = {"Volume Label", "Disk Size",     "Space Used",
                               "Free Space",   "Files On Disk", "Files In Arcs"};
    const char* names[6] = {"VolumeLabelText", "DiskSizeText",    "SpaceUsedText",
                            "FreeSpaceText",   "FilesOnDiskText", "FilesInArcsText"};
    // The widths add up to 92 + 3 * 112 + 2 * 80 = 588, the number FormResize uses to centre the
    // strip. A change here has to be made there too.
    const int widths[6] = {92, 112, 112, 112, 80, 80};
    std::array<TLabel*, 6> values{};
    int x = 0;
    for (int i = 0; i < 6; ++i) {
        DirLabel(*this, *SummaryPanel, nullptr, x, 3, widths[i], headings[i], taCenter, false);
        values[size_t(i)] = DirLabel(*this, *SummaryPanel, names[i], x, 20, widths[i], "", taCenter, true);
        x += widths[i];
        // The dividers stand between neighbouring figures, so none follows the sixth. Being
        // children of the panel, they are shifted along with the labels on a resize.
        if (i < 5) {
            auto* bevel = NewComponent<TBevel>(this);
            bevel->SetParent(SummaryPanel);
            bevel->SetShape(bsLeftLine);
            bevel->SetBounds(x - 1, 2, 2, 36);
        }
    }
    VolumeLabelText = values[0];
    DiskSizeText = values[1];
    SpaceUsedText = values[2];
    FreeSpaceText = values[3];
    FilesOnDiskText = values[4];
    FilesInArcsText = values[5];

    // ---- options and buttons
    ButtonPanel = DirPanel(*this, *ResultPanel, "ButtonPanel", alBottom, 44);
    ShowTotals = catalog::NewControl<TCheckBox>(*this, *ButtonPanel, "ShowTotals", 6, 4, 118, 16);
    ShowTotals->SetCaption("Show Totals");
    ShowTotals->SetChecked(true);
    ExpandComment = catalog::NewControl<TCheckBox>(*this, *ButtonPanel, "ExpandComment", 6, 22, 118, 16);
    ExpandComment->SetCaption("Expand Comment");
    ShowTotals->OnClick = [this](TObject*) { ShowTotalsClick(); };
    ExpandComment->OnClick = [this](TObject*) { ExpandCommentClick(); };
    TReportButtonRow buttons(*this, *ButtonPanel, &HelpContext, 128, 8, 64, 66);
    FontBtn = buttons.Add("FontBtn", bkCustom, "&Font");
    ViewBtn = buttons.Add("ViewBtn", bkCustom, "Full &View");
    PrintBtn = buttons.Add("PrintBtn", bkCustom, "&Print");
    ToDiskBtn = buttons.Add("ToDiskBtn", bkCustom, "&To Disk");
    OpenBtn = buttons.Add("OpenBtn", bkCustom, "&Open");
    CloseBtn = buttons.Add("CloseBtn", bkClose);
    HelpBtn = buttons.Add("HelpBtn", bkHelp);
    FontBtn->OnClick = [this](TObject*) { FontBtnClick(); };
    ViewBtn->OnClick = [this](TObject*) { ViewBtnClick(); };
    PrintBtn->OnClick = [this](TObject*) { PrintBtnClick(); };
    ToDiskBtn->OnClick = [this](TObject*) { ToDiskBtnClick(); };
    OpenBtn->OnClick = [this](TObject*) { OpenBtnClick(); };

    // ---- totals in one row
    const char* totalHeadings[4] = {"Files On Disk", "Bytes On Disk", "Files In Archives",
                                    "Bytes In Archives"};
    const char* totalNames1[4] = {"FilesOnDiskLabel1", "BytesOnDiskLabel1", "FilesInArcsLabel1",
                                  "BytesInArcsLabel1"};
    const char* totalNames2[4] = {"FilesOnDiskLabel2", "BytesOnDiskLabel2", "FilesInArcsLabel2",
                                  "BytesInArcsLabel2"};
    TotalPanel = DirPanel(*this, *ResultPanel, "TotalPanel", alBottom, 36);
    TotalPadLeft = DirPanel(*this, *TotalPanel, "TotalPadLeft", alLeft, 36);
    TotalPadRight = DirPanel(*this, *TotalPanel, "TotalPadRight", alRight, 36);
    // At the smallest window width no padding is needed. FormResize widens both sides alike, which
    // keeps the body between them centred.
    TotalPadLeft->SetWidth(0);
    TotalPadRight->SetWidth(0);
    TPanel* totalsBody = DirPanel(*this, *TotalPanel, "TotalBody", alClient, 36);
    // Four slots of 150 fit the 600 of the smallest window: the last label starts at 450 and ends
    // at 598.
    for (int i = 0; i < 4; ++i) {
        DirLabel(*this, *totalsBody, nullptr, i * 150, 2, 148, totalHeadings[i], taCenter, false);
        Totals1[size_t(i)] =
            DirLabel(*this, *totalsBody, totalNames1[i], i * 150, 18, 148, "0", taCenter, true);
    }

    // ---- the expanded comment with the totals beside it
    TCPanel2 = DirPanel(*this, *ResultPanel, "TCPanel2", alBottom, 80);
    TCPanel2->SetVisible(false);
    // The same four figures again, stacked for the panel that also holds the comment. BitBtn1Click
    // writes both sets, and ApplyPanelRule deals with which of them is seen.
    for (int i = 0; i < 4; ++i) {
        TotalHeadings2[size_t(i)] = DirLabel(*this, *TCPanel2, nullptr, 4, 4 + 18 * i, 110,
                                             std::string(totalHeadings[i]) + ":", taLeftJustify, false);
        Totals2[size_t(i)] =
            DirLabel(*this, *TCPanel2, totalNames2[i], 116, 4 + 18 * i, 130, "0", taRightJustify, true);
    }
    DBMemo1 = catalog::NewControl<TDBMemo>(*this, *TCPanel2, "DBMemo1", 252, 2, 344, 76);
    DBMemo1->ScrollBars = ssVertical;
    DBMemo1->SetReadOnly(true);
    DBMemo1->SetParentFont(false);
    DBMemo1->SetDataSource(DataSource1);
    // The memo is bound to the whole comment, while the grid's column shows CommentStr, its first
    // line.
    DBMemo1->SetDataField("Comment");

    // ---- the grid over the rest, with its column menu
    ColumnMenu = NewComponent<TPopupMenu>(this);
    ColumnMenu->SetName("ColumnMenu");
    FileGrid = NewReportGrid(*this, *ResultPanel, "FileGrid", DataSource1);
    DBMemo1->SetFont(FileGrid->Font());
    FileGrid->SetPopupMenu(ColumnMenu);
    FileGrid->OnDblClick = [this](TObject*) { FileGridDblClick(); };
    FileGrid->OnMouseMove = [this](TObject*, TShiftState, int X, int Y) { FileGridMouseMove(X, Y); };
    // The lambda reads the folder and file name when it is called, so it looks for the file of the
    // record that is current at that moment.
    FFileOpener.emplace(*FileGrid, *ReportTable, *Spawn, [this] {
        return cataloging::LocateCatalogedFile(
            DriveLetter(), ReportTable->FieldByName("FolderName")->AsString(),
            ReportTable->FieldByName("FileName")->AsString(), VolumeLabelText->Caption());
    });
    for (int i = 0; i < kDirectoryColumns; ++i) {
        const TDirGridColumn& c = kDirGridColumns[i];
        auto* item = NewComponent<TMenuItem>(this);
        item->SetName(c.ItemName);
        item->Caption = c.ItemCaption;
        item->SetChecked(true);
        // The index is captured by value because the handler outlives the loop. Item i and grid
        // column i belong together, which is why both are added in the same pass.
        item->OnClick = [this, i](TObject*) { ColumnItemClick(i); };
        ColumnMenu->Items()->Add(item);
        ColumnItems[size_t(i)] = item;
        TColumn* column = FileGrid->Columns().Add();
        column->SetFieldName(c.Field);
        column->Title().SetCaption(kDirectoryHeadings[size_t(i)]);
        column->Title().SetAlignment(c.Title);
        column->SetAlignment(c.Cell);
    }
}

char TShowDirectoryForm::DriveLetter() const {
    // The cast matters for characters above 127: toupper is undefined for negative values, which a
    // plain char may hold.
    return char(std::toupper(uint8_t(DriveComboBox->Drive())));
}

// BitBtn1Click pairs these boxes by index with the flags of the run, so the order here must match
// the order of its formats array.
std::array<TCheckBox*, 13> TShowDirectoryForm::FormatBoxes() const {
    return {doARC, doARJ, doDWC, doHYP, doLBR, doLZH, doLZS, doPAK, doRAR, doSQZ, doZIP, doZOO, doCAB};
}

// ---- criteria ---------------------------------------------------------------------------------------

void TShowDirectoryForm::FormShow() {
    // A remembered drive the drive map no longer holds leaves the box where it is.
    const std::string last = Trim(LastDriveLabel->Caption());
    // A blank label means that no drive has been stored yet, and then there is no first character
    // to read.
    if (!last.empty()) DriveComboBox->SetDrive(last[0]);
    // The start folder is not among the stored settings, so showing the window sets it to the root
    // of the drive, for example D:\.
    StartDir->SetText(std::string(1, DriveLetter()) + ":\\");
    bool set = false;
    const int index = KeptNumber(ExpandIndexLabel, set);
    // A blank label or a number outside 0 to 2 falls back to 1, the same default the box was built
    // with.
    optExpandArchives->SetItemIndex(set && index >= 0 && index < 3 ? index : 1);
}

void TShowDirectoryForm::DriveComboBoxChange() {
    // The folder shown belonged to the previous drive, so a change of drive starts again at the
    // new one's root.
    StartDir->SetText(std::string(1, DriveLetter()) + ":\\");
}

void TShowDirectoryForm::SpeedButton1Click() {
    // The dialog works on a copy, so the box keeps its text when no folder is chosen.
    std::string folder = StartDir->Text();
    if (cataloging::ChooseStartFolder(DriveLetter(), folder)) StartDir->SetText(folder);
}

void TShowDirectoryForm::SelAllBtnClick(TObject* Sender) {
    // A sender other than SelAllBtn clears the boxes, which is how ClearAllBtn gets its effect.
    const bool all = Sender == SelAllBtn;
    for (TCheckBox* box : FormatBoxes()) box->SetChecked(all);
}

// Measures in the grid's present font, so a caller that changes the font must give it to the grid
// first, as ApplyFont does.
int TShowDirectoryForm::HeadingPixels(int Column) {
    return ReportTextWidth(FileGrid->Font(), kDirectoryHeadings[size_t(Column)]);
}

namespace {
// Why the folder behind a drive cannot be listed; empty when it can.
std::string DriveFolderTrouble(char Drive) {
    const std::string name = std::string(1, Drive) + ":";
    const std::optional<platform::TDriveRecord> record = platform::FindDrive(Drive);
    if (!record) return "Drive " + name + " Is Not In The Drive Map";
    // A drive can be in the map while its folder is missing, so the folder itself is tried as
    // well. Known error numbers get their own wording, and the rest show the system's text with
    // the message.
    const platform::TFolderPlace place = platform::LocateNativeFolder(record->Root);
    if (place.Error == platform::ERROR_SUCCESS) return {};
    std::string why;
    switch (place.Error) {
        case platform::ERROR_PATH_NOT_FOUND:
        case platform::ERROR_FILE_NOT_FOUND:
            why = "Does Not Exist";
            break;
        case platform::ERROR_DIRECTORY:
            why = "Is Not A Folder";
            break;
        default:
            why = "Cannot Be Opened (" + platform::SystemErrorText(place.Error) + ")";
            break;
    }
    return "Cannot Read The Directory Of Drive " + name + "\r\n\r\nThe Folder Of This Drive (" +
           platform::NativeNameToAnsi(record->Root) + ") " + why;
}
}  // namespace

// Runs a scan from the criteria. The run's Spec carries the settings in and the figures and widths
// out, after which ShowListing takes over. The normal path and the exception path both enable the
// window and free the run.
void TShowDirectoryForm::BitBtn1Click() {
    const char drive = DriveLetter();
    // A drive whose folder is gone has no directory to show: say so instead of an empty listing.
    if (const std::string trouble = DriveFolderTrouble(drive); !trouble.empty()) {
        catalog::ErrorBox(trouble);
        return;
    }
    // Read once before the scan, so that ShowListing opens the table in the same place the scan
    // was told to use.
    const bool inMemory = KeepInMemory->Checked();
    auto* run = TCustomForm::Create<cataloging::TCatalogProgressForm>(Application);
    // A reference into the run: whatever is needed from it has to be copied into the form before
    // run->Free().
    cataloging::TCatalogRunSpec& spec = run->Spec;
    bool ok = false;
    try {
        run->SetCaption("Reading Directory Disk In Drive " + std::string(1, drive));
        spec.DriveLetter = drive;
        spec.StartFolder = StartDir->Text();
        spec.Recurse = Recurse->Checked();
        spec.IgnoreRecycleBin = IgnoreRecycle->Checked();
        spec.KeepInMemory = inMemory;
        spec.StatsOnly = false;
        run->ShowDirWidthLabel->SetFont(FileGrid->Font());
        // The headings give the starting widths, so a column of short values still has room for
        // its title. The arrays are read back after the scan: FileName starts at 8 characters and
        // becomes 10 once MANUAL.DOC is listed.
        for (int i = 0; i < kDirectoryColumns; ++i) {
            spec.ColumnChars[size_t(i)] =
                int16_t(std::char_traits<char>::length(kDirectoryHeadings[size_t(i)]));
            spec.ColumnPixels[size_t(i)] = int16_t(HeadingPixels(i));
        }
        // Cleared before the run begins, so that a stop left over from earlier does not count
        // against this scan.
        catalog::StopRequested = false;
        run->Show();
        // Keeps the user from changing the criteria or pressing Read Directory again while the
        // scan is under way.
        SetEnabled(false);
        run->ExpandMode = optExpandArchives->Text();
        bool* formats[] = {&spec.DoARC, &spec.DoARJ, &spec.DoDWC, &spec.DoHYP, &spec.DoLBR,
                           &spec.DoLZH, &spec.DoLZS, &spec.DoPAK, &spec.DoRAR, &spec.DoSQZ,
                           &spec.DoZIP, &spec.DoZOO, &spec.DoCAB};
        // The boxes come in the order of the flags above, which is what makes the copy by index
        // right.
        const auto boxes = FormatBoxes();
        for (size_t i = 0; i < boxes.size(); ++i) *formats[i] = boxes[i]->Checked();
        spec.HandleArjMultiDisks = optHandleARJMulti->Checked();
        spec.GetMainComment = optGetMainArchiveComment->Checked();
        spec.DoSfxArchives = optHandleSFXArchives->Checked();
        spec.UseDiz = optHandleDIZ->Checked();
        spec.DizOverride = optDIZOverride->Checked();
        spec.CopyMainComment = optCopyMainArchiveComment->Checked();

        ok = run->ScanDiskOnly();

        // The figures are filled in whether or not the scan succeeded. They stay out of sight
        // until ShowListing shows the panel that holds them.
        VolumeLabelText->SetCaption(spec.ActualLabel);
        DiskSizeText->SetCaption(DirSizeText(spec.DiskSizeBytes));
        SpaceUsedText->SetCaption(DirSizeText(spec.BytesInFilesOnDisk));
        FreeSpaceText->SetCaption(DirSizeText(spec.DiskFreeBytes));
        FilesOnDiskText->SetCaption(FormatFloat(kDirCountFormat, double(spec.FilesOnDiskScanned)));
        FilesInArcsText->SetCaption(FormatFloat(kDirCountFormat, double(run->ArchiveFileCount)));
        for (int i = 0; i < kDirectoryColumns; ++i) {
            ColumnChars[size_t(i)] = uint16_t(spec.ColumnChars[size_t(i)]);
            ColumnPixels[size_t(i)] = uint16_t(spec.ColumnPixels[size_t(i)]);
        }
        // The totals are those of the entries listed: the walk's own byte counts take in the whole
        // drive, however little of it the start folder lists.
        const int64_t totals[4] = {spec.ListingCounters[0], spec.ListingCounters[1], spec.ListingCounters[2],
                                   spec.ListingCounters[3]};
        // Both layouts get the same texts, so switching between them needs no refresh.
        for (size_t i = 0; i < 4; ++i) {
            Totals1[i]->SetCaption(DirSizeText(totals[i]));
            Totals2[i]->SetCaption(DirSizeText(totals[i]));
        }
    } catch (...) {
        // Without these two steps an exception would leave the window disabled and the run alive
        // under Application.
        SetEnabled(true);
        run->Free();
        throw;
    }
    SetEnabled(true);
    run->Free();
    // When the scan reports failure, the criteria simply stay up with no message from here. The
    // error box is for a scan that succeeded but whose table would not open.
    if (ok && !ShowListing(inMemory))
        catalog::ErrorBox("Cannot Open Result Table To Display The Directory Of The Selected Disk");
}

// ---- the listing ----------------------------------------------------------------------------------

void AddListingFields(dbsql::TDbTable& Table) {
    // The definitions are read from the table itself, so the fields follow whatever structure the
    // scan gave it. Fields are built by hand because the two calculated ones have to stand beside
    // them.
    Table.FieldDefs.Update();
    Table.Fields.Clear();
    for (int i = 0; i < Table.FieldDefs.Count(); ++i) {
        const TFieldDef* def = Table.FieldDefs[i];
        auto field = CreateFieldOfType(def->DataType);
        field->FieldName = def->Name;
        // A definition without a length reports 0, and then the field keeps the size it was
        // created with.
        if (def->Size > 0) field->SetSize(def->Size);
        // Precision belongs to the BCD type alone, so the cast picks out those fields and gives
        // null for the others.
        if (auto* bcd = dynamic_cast<TBCDField*>(field.get())) bcd->Precision = def->Precision;
        TField* added = Table.AddField(std::move(field));
        // The unique pointer has been moved away by now, so the format is set through the pointer
        // that AddField returned.
        if (def->Name == "FileSize") added->DisplayFormat = kDirSizeFormat;
    }
    // These two hold nothing in the table; CalcListingFields fills them in for the record at hand.
    Table.AddField<TStringField>("AttributeStr", fkCalculated, 4);
    Table.AddField<TStringField>("CommentStr", fkCalculated, 200);
}

// Derives the texts the grid shows from the stored fields: attribute letters from the number, such
// as A, and the first line of the comment. It writes to the calculated fields alone, as an
// OnCalcFields handler should.
void TShowDirectoryForm::CalcListingFields(TDataSet* DataSet) {
    DataSet->FieldByName("AttributeStr")
        ->SetAsString(catalog::EntryAttributeLetters(DataSet->FieldByName("Attribute")->AsInteger()));
    DataSet->FieldByName("CommentStr")
        ->SetAsString(catalog::CommentFirstLine(DataSet->FieldByName("Comment")->AsString()));
}

// No panel is touched until Open has succeeded. On failure the table is closed again, the criteria
// stay on screen and the caller gives the message.
bool TShowDirectoryForm::ShowListing(bool InMemory) {
    try {
        // The database, the table name and the fields can be changed only on a closed table, and
        // an earlier try may have left it open.
        ReportTable->Close();
        // Has to agree with the KeepInMemory flag given to the scan, or New would be looked for in
        // the wrong place.
        ReportTable->SetDatabaseName(InMemory ? "Memory" : catalog::ProgramFolder);
        ReportTable->SetTableName("New");
        AddListingFields(*ReportTable);
        ReportTable->Open();
    } catch (const std::exception&) {
        ReportTable->Close();
        return false;
    }
    SpecPanel->SetEnabled(false);
    SpecPanel->SetVisible(false);
    ResultPanel->SetVisible(true);
    // A maximum of 0 means no limit, so the listing can be made larger than the criteria face was.
    Constraints().SetMaxWidth(0);
    Constraints().SetMaxHeight(0);
    // The window takes on a stored size or position only where the label holds one. With nothing
    // stored it keeps the size and place of the criteria face.
    bool set = false;
    int value = KeptNumber(ListWidthLabel, set);
    if (set) SetWidth(value);
    value = KeptNumber(ListHeightLabel, set);
    if (set) SetHeight(value);
    value = KeptNumber(ListLeftLabel, set);
    if (set) SetLeft(value);
    value = KeptNumber(ListTopLabel, set);
    if (set) SetTop(value);
    for (int i = 0; i < kDirectoryColumns; ++i) {
        TColumn* column = FileGrid->Columns()[i];
        // Hidden columns get their width as well, so one that is ticked later appears at the right
        // size.
        column->SetWidth(ColumnPixels[size_t(i)] + 4);
        column->SetVisible(ColumnItems[size_t(i)]->Checked);
    }
    ApplyPanelRule();
    // The To Disk output uses this caption as its page heading, so a change of wording here
    // changes the file too.
    SetCaption("Directory Of Drive " + std::string(1, DriveLetter()) + ": (Starting At: " + StartDir->Text() +
               ")");
    // FormCloseQuery keeps the window's bounds only when this is set, which stops the fixed size
    // of the criteria face from being stored as the listing's size.
    ListingShown = true;
    // Called directly because the lines above may have left the size as it was, and the strips
    // still need centring.
    FormResize();
    return true;
}

// Gives the current record's texts in column order, for measuring in ApplyFont and for writing in
// ToDiskBtnClick. The size is formatted with separators, so 1000 becomes 1,000, and date and time
// use their display form. The calculated fields must exist, so the table has to be opened through
// ShowListing.
std::array<std::string, kDirectoryColumns> TShowDirectoryForm::RowTexts(TDataSet& Table) {
    auto text = [&Table](const char* Field) { return Table.FieldByName(Field)->AsString(); };
    return {text("FileName"),
            text("FolderName"),
            text("ArchiveID"),
            DirSizeText(int64_t(Table.FieldByName("FileSize")->AsFloat())),
            Table.FieldByName("DateModified")->DisplayText(),
            Table.FieldByName("TimeModified")->DisplayText(),
            text("AttributeStr"),
            text("CommentStr")};
}

// Returns the captions as they stand, formatted and untrimmed, filled in by position; the order
// must follow the members of the returned type.
TDirectoryVolumeTexts TShowDirectoryForm::VolumeTexts() const {
    return {VolumeLabelText->Caption(), DiskSizeText->Caption(),    SpaceUsedText->Caption(),
            FreeSpaceText->Caption(),   FilesOnDiskText->Caption(), FilesInArcsText->Caption()};
}

void TShowDirectoryForm::ColumnItemClick(int Column) {
    TMenuItem* item = ColumnItems[size_t(Column)];
    // The tick holds the column's state and the grid follows it. ShowListing, the To Disk output
    // and the stored settings read the same tick.
    item->SetChecked(!item->Checked);
    FileGrid->Columns()[Column]->SetVisible(item->Checked);
}

// The stacked headings and figures go over as one list of 4 + 4 controls, so they can be handled
// together apart from the memo on the same panel.
void TShowDirectoryForm::ApplyPanelRule() {
    std::vector<TControl*> expandedTotals(TotalHeadings2.begin(), TotalHeadings2.end());
    expandedTotals.insert(expandedTotals.end(), Totals2.begin(), Totals2.end());
    ShowReportPanels(ExpandComment->Checked(), ShowTotals->Checked(), *TotalPanel, *TCPanel2, expandedTotals);
}

void TShowDirectoryForm::ShowTotalsClick() {
    ApplyPanelRule();
}

void TShowDirectoryForm::ExpandCommentClick() {
    ApplyPanelRule();
}

void TShowDirectoryForm::FormResize() {
    // The strips' contents stay centred in the window.
    const int summaryShift = (SummaryPanel->Width() - 588) / 2;
    // The shift is added to the noted positions. A panel 788 wide gives (788 - 588) / 2 = 100, so
    // a label built at 92 moves to 192.
    for (const auto& [control, left] : FSummaryLefts) control->SetLeft(left + summaryShift);
    // A window 800 wide gets 100 on both sides of the totals. The lower bound of 0 keeps the
    // padding from turning negative.
    const int pad = std::max(0, (Width() - kDirSpecWidth) / 2);
    TotalPadLeft->SetWidth(pad);
    TotalPadRight->SetWidth(pad);
    // The stacked totals and the memo move by the same amount, which preserves the gap between
    // them.
    for (const auto& [control, left] : FCommentLefts) control->SetLeft(left + pad);
}

void TShowDirectoryForm::FontBtnClick() {
    TFont chosen;
    // The chosen font is used only if the dialog was accepted; otherwise the grid and its widths
    // stay as they are.
    if (AskReportFont(FileGrid->Font(), chosen)) ApplyFont(chosen);
}

// Sets the new font, then goes through the whole listing and makes each column as wide as its
// widest text. The grid gets the font first because HeadingPixels measures with it.
void TShowDirectoryForm::ApplyFont(const TFont& Font) {
    FileGrid->SetFont(Font);
    FileGrid->SetTitleFont(Font);
    DBMemo1->SetFont(Font);
    auto* progress = TCustomForm::Create<catalog::TProgressForm>(this);
    progress->ShowForm("Recalibrating Column Widths", false);
    // One pixel is enough, as the bitmap is there just to provide a canvas that can measure text.
    TBitmap measure;
    measure.SetSize(1, 1);
    measure.Canvas().Font.Assign(Font);
    std::array<int, kDirectoryColumns> widths{};
    for (int i = 0; i < kDirectoryColumns; ++i) widths[size_t(i)] = HeadingPixels(i) + 4;
    try {
        if (ReportTable->Active()) {
            // The walk moves the current record, so the place is marked first. The bound controls
            // are cut off meanwhile, or the grid and the memo would follow along through the rows.
            const TBookmark mark = ReportTable->GetBookmark();
            ReportTable->DisableControls();
            const int rows = ReportTable->RecordCount();
            int done = 0;
            for (ReportTable->First(); !ReportTable->Eof(); ReportTable->Next()) {
                const auto texts = RowTexts(*ReportTable);
                for (size_t i = 0; i < texts.size(); ++i)
                    widths[i] = std::max(widths[i], measure.Canvas().TextWidth(texts[i]));
                ++done;
                // With 3 rows the first step shows int(33.3) = 33. The test for zero rows avoids a
                // division by zero.
                progress->ProgressBar->SetProgress(rows > 0 ? int(double(done) / rows * 100) : 100);
                // Lets the progress window repaint during a long walk.
                Application->ProcessMessages();
            }
            // The old row is restored before the controls are connected again, so the grid comes
            // back where the user left it.
            ReportTable->GotoBookmark(mark);
            ReportTable->EnableControls();
        }
    } catch (...) {
        ReportTable->EnableControls();
        progress->HideForm();
        progress->Free();
        throw;
    }
    for (int i = 0; i < kDirectoryColumns; ++i) {
        // ColumnPixels holds 16-bit values. Without the cap a width of 70000 would wrap round to
        // 4464; the grid itself gets the full number.
        ColumnPixels[size_t(i)] = uint16_t(std::min(widths[size_t(i)], 65535));
        FileGrid->Columns()[i]->SetWidth(widths[size_t(i)]);
    }
    progress->HideForm();
    progress->Free();
    FileGrid->Invalidate();
}

void TShowDirectoryForm::ViewBtnClick() {
    ShowReportView(ViewForm, ViewOpen, DataSource1, Caption(), [](TFileReportViewRecordForm& View) {
        // A directory has no volume label or category of its entries: those boxes and labels are
        // hidden and left unbound.
        auto& boxes = View.Boxes;
        // This drops the pointers from the list but leaves the controls on the form, so the loop
        // below still has to hide them.
        std::erase_if(boxes, [](TControl* c) {
            return c->Name() == "VolumeLabel" || c->Name() == "CategoryCode" ||
                   c->Name() == "CategoryDescription";
        });
        for (int i = 0; i < View.ControlCount(); ++i) {
            TControl* c = View.Controls(i);
            const std::string name = c->Name(), caption = c->Caption();
            // The labels beside those boxes have no name and can be known just by their caption.
            // Requiring an empty name spares a named control that happens to carry the same text.
            if (name == "VolumeLabel" || name == "CategoryCode" || name == "CategoryDescription" ||
                (name.empty() &&
                 (caption == "Volume ID" || caption == "Category Code" || caption == "Category")))
                c->SetVisible(false);
        }
    });
}

void TShowDirectoryForm::OpenBtnClick() {
    // The opener is set up in BuildListingFace, which the constructor calls, so it can be
    // dereferenced here and in the handlers below.
    FFileOpener->OpenCurrent();
}

void TShowDirectoryForm::FileGridMouseMove(int X, int Y) {
    FFileOpener->GridMouseMove(X, Y);
}

void TShowDirectoryForm::FileGridDblClick() {
    FFileOpener->GridDblClick();
}

void TShowDirectoryForm::OpenFile() {
    FFileOpener->Open();
}

// Removes the window's table and writes the drive, the list index and the bounds into the hidden
// labels, where the saving of the settings picks them up. The view form is closed first because it
// reads from the same data source.
void TShowDirectoryForm::FormCloseQuery(bool& CanClose) {
    CloseReportView(ViewForm, ViewOpen);
    // The name is set by ShowListing, so an empty one means that this window has not opened a New
    // and must not delete one.
    if (!ReportTable->TableName().empty()) {
        try {
            // The table has to be closed before it can be deleted.
            ReportTable->Close();
            ReportTable2->Close();
            if (ReportTable->Exists()) ReportTable->DeleteTable();
        } catch (const std::exception&) {
            // Closing is never refused; a New left behind is made anew by the next scan.
        }
    }
    LastDriveLabel->SetCaption(std::string(1, DriveLetter()));
    ExpandIndexLabel->SetCaption(std::to_string(optExpandArchives->ItemIndex()));
    // A maximised or minimised window has bounds that are not worth coming back to, so in those
    // states the previously stored ones are kept.
    if (ListingShown && WindowState() == wsNormal) {
        ListWidthLabel->SetCaption(std::to_string(Width()));
        ListHeightLabel->SetCaption(std::to_string(Height()));
        ListLeftLabel->SetCaption(std::to_string(Left()));
        ListTopLabel->SetCaption(std::to_string(Top()));
    }
    CanClose = true;
}

void ShowDirectoryOfADisk() {
    // The window is modal, so the caller goes on only after it has been closed.
    catalog::ShowModalForm<TShowDirectoryForm>();
}

}  // namespace reports
