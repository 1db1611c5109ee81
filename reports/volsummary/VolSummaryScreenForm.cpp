/*
 * Builds and runs a report window that lists the volumes of the current catalog above and the
 * entries of the highlighted volume below. The constructor creates the controls, menus and tables
 * and links the entry table to the volume table as its detail. Showing the window walks the tables
 * to measure column widths and add up totals, then applies the menu marks to columns and panels.
 * The marks are the shared state: clicks change them, and the Apply methods carry them over to the
 * controls. Closing shuts the views and tables and lets the window be freed.
 */
#include "reports/volsummary/VolSummaryScreenForm.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <tuple>

#include "catalog/CatalogStore.h"
#include "catalog/FormParts.h"
#include "catalog/Globals.h"
#include "catalog/ProgressForm.h"
#include "cataloging/dialogs/FileNotFoundForm.h"
#include "controls/entry/CtlState.h"
#include "controls/kit/CoolGauge.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/SysUtils.h"
#include "framework/data/DataSource.h"
#include "framework/data/Fields.h"
#include "framework/dbctrls/DBCtrls.h"
#include "framework/dbctrls/DBGrids.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/ComCtrls.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/Label.h"
#include "framework/stdctrls/Menus.h"
#include "platform/Process.h"
#include "reports/directory/ShowDirectoryForm.h"
#include "reports/filereport/FileReportScreenForm.h"
#include "reports/output/ReportButtonRow.h"
#include "reports/output/ReportWindowParts.h"
#include "reports/summary/SummaryReportScreenForm.h"
#include "sysutil/UtSpawn.h"
#include "sysutil/UtStrS.h"

namespace reports {

using namespace framework;

namespace {

// The closing 0 in each format forces a digit, so a zero figure shows as 0 instead of a blank,
// while the # places show only digits the number has: 1234567 becomes 1,234,567.
constexpr const char* kVolSizeFormat = "#,###,###,###,##0";
constexpr const char* kVolCountFormat = "#,###,###,##0";
constexpr const char* kVolEntrySizeFormat = "###,###,###,###,##0";
constexpr const char* kVolTotalFormat = "###,###,###,###,##0";

// A grid column: its field, heading, menu item (name and caption), whether it shows at first, its
// first character width and its alignment.
struct TVolGridColumn {
    const char* Field;
    const char* Heading;
    const char* ItemName;
    const char* ItemCaption;
    bool Shown;
    int Chars;
    TAlignment Align;
};

// The position in this table is the key that ties things together: the same index picks the grid
// column, the entry in SummaryItems, the two width arrays and the text returned by VolumeTexts.
// Moving or adding a row means changing VolumeTexts in the same way, or columns get measured by
// another column's text.
constexpr TVolGridColumn kVolGridColumns[kVolColumns] = {
    {"CatalogVolumeLabel", "Catalog Volume ID", "SummaryItemA", "&A. Catalog Volume Label", true, 17,
     taLeftJustify},
    {"ActualVolumeLabel", "Actual Volume ID", "SummaryItemB", "&B. Actual Volume Label", false, 16,
     taLeftJustify},
    {"CatalogedFrom", "Drv", "SummaryItemC", "&C. Cataloged From (Drv)", true, 3, taCenter},
    {"SerialNumberStr", "Serial Number", "SummaryItemD", "&D. Serial Number", false, 13, taCenter},
    {"DateFirstCataloged", "First Cataloged", "SummaryItemE", "&E. Date First Cataloged", false, 15,
     taCenter},
    {"DateLastCataloged", "Last Cataloged", "SummaryItemF", "&F. Date Last Cataloged", true, 14, taCenter},
    {"DiskSize", "Disk Size", "SummaryItemG", "&G. Disk Size", true, 9, taRightJustify},
    {"DiskClusterSize", "Cluster Size", "SummaryItemH", "&H. Cluster Size", false, 12, taRightJustify},
    {"DiskUsed", "Space Used", "SummaryItemI", " &I. Space Used", true, 10, taRightJustify},
    {"DiskFree", "Free Space", "SummaryItemJ", "&J. Free Space", true, 10, taRightJustify},
    {"SlackSpace", "Slack %", "SummaryItemK", "&K. Slack Percent", true, 7, taRightJustify},
    {"FilesOnDisk", "Files On Disk", "SummaryItemL", "&L. Files On Disk", true, 13, taRightJustify},
    {"FilesInArchives", "Files In Arcs", "SummaryItemM", "&M. Files In Archives", true, 13, taRightJustify},
    {"CommentStr", "Comment", "SummaryItemN", "&N. Comment", true, 7, taLeftJustify},
};

// The order here must match the order of the texts in EntryTexts, and the same index selects the
// grid column, its menu item in FileItems and its widths.
constexpr TVolGridColumn kEntryGridColumns[kEntryColumns] = {
    {"FileName", "File Name", "FileItemA", "&A. FileName", true, 9, taLeftJustify},
    {"VolumeLabel", "Volume Label", "FileItemB", "&B. Volume Label", true, 9, taLeftJustify},
    {"FolderName", "Folder Name", "FileItemC", "&C. Folder Name", true, 11, taLeftJustify},
    {"ArchiveID", "Archive ID", "FileItemD", "&D. Archive ID", true, 10, taLeftJustify},
    {"FileSize", "File Size", "FileItemE", "&E. File Size", true, 9, taRightJustify},
    {"DateModified", "Date Modified", "FileItemF", "&F. Date Modified", true, 13, taCenter},
    {"TimeModified", "Time Modified", "FileItemG", "&G. Time Modified", false, 13, taCenter},
    {"AttributeStr", "Attribute", "FileItemH", "&H. Attribute", true, 9, taCenter},
    {"CategoryCode", "CategoryCode", "FileItemI", " &I. Category Code", false, 13, taLeftJustify},
    {"CategoryDescription", "Category Description", "FileItemJ", "&J. Category Description", true, 20,
     taLeftJustify},
    {"CommentStr", "Comment", "FileItemK", "&K. Comment", true, 7, taLeftJustify},
};

// Persistent fields of a volume table: the stored ones as the table defines them, then the three
// calculated ones.
void AddVolumeFields(dbsql::TDbTable& Table) {
    // The definitions are read from the table itself, so the database folder and table name must
    // be set before this call. Clearing the old fields first keeps a second call from adding the
    // same names twice.
    Table.FieldDefs.Update();
    Table.Fields.Clear();
    for (int i = 0; i < Table.FieldDefs.Count(); ++i) {
        const TFieldDef* def = Table.FieldDefs[i];
        auto field = CreateFieldOfType(def->DataType);
        field->FieldName = def->Name;
        if (def->Size > 0) field->SetSize(def->Size);
        // Only decimal fields carry a precision, so the cast picks them out and leaves other field
        // types alone.
        if (auto* bcd = dynamic_cast<TBCDField*>(field.get())) bcd->Precision = def->Precision;
        // The table takes the field over here and the local pointer is empty afterwards, which is
        // why later settings go through the returned pointer.
        TField* added = Table.AddField(std::move(field));
        if (def->DataType == ftBCD) added->DisplayFormat = kVolSizeFormat;
        // This comes after the general decimal format so that the two file counts end up with the
        // count format whatever their stored type is.
        if (def->Name == "FilesOnDisk" || def->Name == "FilesInArchives")
            added->DisplayFormat = kVolCountFormat;
    }
    // Nine characters hold a serial of eight hex digits with a dash in the middle. The values of
    // these three fields are filled in by CalcSummaryFields, so their names must agree with the
    // ones used there.
    Table.AddField<TStringField>("SerialNumberStr", fkCalculated, 9);
    Table.AddField<TFloatField>("SlackSpace", fkCalculated, 0)->DisplayFormat = "##0.00";
    Table.AddField<TStringField>("CommentStr", fkCalculated, 200);
}

// A panel docked left or right starts one pixel wide, because its real width is set afterwards, by
// the caller or when the window is laid out. Others start at the window's initial width of 600.
TPanel* VolPanel(TComponent& Owner, TWinControl& Parent, const char* Name, int Height, TAlign Align) {
    return NewReportPanel(Owner, Parent, Name, {0, 0, Align == alLeft || Align == alRight ? 1 : 600, Height},
                          Align);
}

// Adds one grid column per table row, in table order, so that column numbers can later be used as
// indexes into the same table.
TDBGrid* VolGrid(TComponent& Owner, TWinControl& Parent, const char* Name, TDataSource* Source,
                 TPopupMenu* Menu, const TVolGridColumn* Columns, int Count) {
    TDBGrid* grid = NewReportGrid(Owner, Parent, Name, Source);
    grid->SetPopupMenu(Menu);
    for (int i = 0; i < Count; ++i) {
        TColumn* column = grid->Columns().Add();
        column->SetFieldName(Columns[i].Field);
        column->Title().SetCaption(Columns[i].Heading);
        // Headings are left-aligned only over left-aligned columns. Over centred and right-aligned
        // ones they are centred, so a column of figures has a centred title.
        column->Title().SetAlignment(Columns[i].Align == taLeftJustify ? taLeftJustify : taCenter);
        column->SetAlignment(Columns[i].Align);
    }
    return grid;
}

// The owner component keeps the item alive and the menu only lists it. Without a name the item
// stays unnamed, which the separator lines use, and without a click function no handler is set.
TMenuItem* VolMenuItem(TComponent& Owner, TPopupMenu& Menu, const char* Name, const char* Caption,
                       bool Checked, std::function<void()> Click) {
    auto* item = NewComponent<TMenuItem>(&Owner);
    if (Name) item->SetName(Name);
    item->Caption = Caption;
    item->SetChecked(Checked);
    if (Click) item->OnClick = [Click](TObject*) { Click(); };
    Menu.Items()->Add(item);
    return item;
}

// Runs a measuring walk under a progress window without Cancel, closing the window also when the
// walk fails.
template <class TWalk>
void VolMeasure(TComponent* Owner, const char* Caption, TWalk&& Walk) {
    // The progress window is hidden and freed on both ways out. The exception is then passed on,
    // so the caller's remaining steps, such as setting the column widths, do not run after a
    // failed walk.
    auto* progress = TCustomForm::Create<catalog::TProgressForm>(Owner);
    progress->ShowForm(Caption, false);
    try {
        Walk(*progress);
    } catch (...) {
        progress->HideForm();
        progress->Free();
        throw;
    }
    progress->HideForm();
    progress->Free();
}

// One property per line, in the form component, dot, property. The constructor adds the Checked
// property of each column item to this list, so a renamed control or item must be renamed here or
// in the column tables as well.
constexpr const char* kVolStoredProperties =
    "SummaryPanel.Height\nSummaryGrid.Font\nSummaryGrid.TitleFont\nFileGrid.Font\nFileGrid.TitleFont\n"
    "DBMemo1.Font\nDBMemo2.Font\nShowTotals1.Checked\nExpandComment1.Checked\nExpandComment2.Checked\n";

}  // namespace

// Turns a stored serial number into hex text with a dash after the fourth digit. A null or blank
// field gives an empty text, so a volume without a serial does not show up as a row of zeros.
std::string VolSerialText(TField& Serial) {
    if (Serial.IsNull() || Trim(Serial.AsString()).empty()) return "";
    // The cast to unsigned keeps the bit pattern of a serial whose top bit is set: a stored -1
    // becomes FFFFFFFF and is shown as FFFF-FFFF.
    std::string hex = sysutil::LongToHexText(static_cast<uint32_t>(Serial.AsInteger()));
    // Inserting at position 4 throws when the text is shorter than four characters, so this relies
    // on the hex text having at least that many digits.
    return hex.insert(4, "-");
}

// Returns a null pointer when no catalog is current, so callers must check the result. The window
// belongs to the application and frees itself when closed, which means a kept pointer is valid
// only until then. If showing fails, the window is freed before the exception goes on.
TVolSummaryFileContentsScreenForm* ShowVolSummaryFileContents() {
    if (Trim(catalog::CurrentCatalogName).empty()) return nullptr;
    auto* form = TCustomForm::Create<TVolSummaryFileContentsScreenForm>(Application);
    try {
        form->Show();
    } catch (...) {
        form->Free();
        throw;
    }
    return form;
}

// The order of the steps matters: tables before the sources that point to them, sources before the
// grids and memos, grids before the file opener, and the menus before the list of stored
// properties is handed over. The tables are opened last, when the controls and calculation
// handlers are in place.
TVolSummaryFileContentsScreenForm::TVolSummaryFileContentsScreenForm(TComponent* AOwner) : TForm(AOwner) {
    SetCaption("Volume Summary / File Contents");
    Position = poScreenCenter;
    SetBounds(Left(), Top(), 600, 500);
    Constraints().SetMinWidth(600);
    Constraints().SetMinHeight(419);

    Store = NewComponent<entry::TCtlRegistryStore>(this);
    Store->SetName("Store");
    auto table = [this](const char* Name) {
        auto* t = NewComponent<dbsql::TDbTable>(this);
        t->SetName(Name);
        return t;
    };
    auto source = [this](const char* Name, TDataSet* Set) {
        auto* s = NewComponent<TDataSource>(this);
        s->SetName(Name);
        s->SetDataSet(Set);
        // With AutoEdit off, typing in a linked control does not put the table into edit mode, so
        // the grids and memos here serve for viewing.
        s->AutoEdit = false;
        return s;
    };
    SummaryTable = table("SummaryTable");
    FileTable = table("FileTable");
    FileTable2 = table("FileTable2");
    CategoryTable = table("CategoryTable");
    SummaryTable2 = table("SummaryTable2");
    FileTable3 = table("FileTable3");
    SummarySource = source("SummarySource", SummaryTable);
    FileSource = source("FileSource", FileTable);
    SummarySource2 = source("SummarySource2", SummaryTable2);
    // Both volume tables share one handler, which works on the data set it is passed and not on a
    // fixed member. The handlers hold a pointer to this window, so the destructor has to detach
    // them.
    for (dbsql::TDbTable* t : {SummaryTable, SummaryTable2})
        t->OnCalcFields = [this](TDataSet* D) { CalcSummaryFields(D); };
    for (dbsql::TDbTable* t : {FileTable, FileTable2, FileTable3})
        t->OnCalcFields = [this](TDataSet* D) { CalcFileFields(D); };

    Spawn = NewReportSpawn(*this);

    // ---- the button row
    ButtonPanel = VolPanel(*this, *this, "ButtonPanel", 44, alBottom);
    TReportButtonRow buttons(*this, *ButtonPanel, &HelpContext, 104, 8, 74, 80);
    PrintBtn = buttons.Add("PrintBtn", bkCustom, "&Print");
    ToDiskBtn = buttons.Add("ToDiskBtn", bkCustom, "&To Disk");
    OpenBtn = buttons.Add("OpenBtn", bkCustom, "&Open");
    CloseBtn = buttons.Add("CloseBtn", bkClose);
    HelpBtn = buttons.Add("HelpBtn", bkHelp);
    PrintBtn->OnClick = [this](TObject*) { PrintBtnClick(); };
    ToDiskBtn->OnClick = [this](TObject*) { ToDiskBtnClick(); };
    OpenBtn->OnClick = [this](TObject*) { OpenBtnClick(); };

    // ---- the upper half: the volumes, their totals and the expanded comment
    SummaryPanel = VolPanel(*this, *this, "SummaryPanel", 230, alTop);
    SummaryPanel->Constraints().SetMinHeight(170);
    const char* rowHeadings[6] = {"Total Disks",      "Total Files", "Slack %",
                                  "Total Disk Space", "Total Used",  "Total Free"};
    const char* names1[6] = {"TotDisks1", "TotFiles1", "TotSlack1", "TotSize1", "TotUsed1", "TotFree1"};
    // The byte totals' boxes widen to the widest figure a catalog's totals reach here, 17
    // characters; the counts' boxes are narrower, so that the row still fits the smallest window.
    const char* widest[6] = {"", "", "", "8,888,888,888,888", "8,888,888,888,888", "8,888,888,888,888"};
    FTotalsRow = NewReportTotalsRow(*this, *SummaryPanel, rowHeadings, names1, 83, widest);
    TotalPanel = FTotalsRow.Panel;
    TotalPadLeft1Panel = FTotalsRow.PadLeft;
    Bevel0 = FTotalsRow.FirstLine;
    Bevel6 = FTotalsRow.LastLine;
    const TReportCommentPanel comment = NewReportCommentPanel(*this, *SummaryPanel, "TCPanel", 106);
    TCPanel = comment.Panel;
    TCPanelPadLeft = comment.PadLeft;
    TCTotPanel = comment.Totals;
    TCPanelPadRight = comment.PadRight;
    const char* stackHeadings[6] = {
        "Total Disks:", "Total Files:", "Slack %:", "Total Space:", "Total Used:", "Total Free:"};
    const char* names2[6] = {"TotDisks2", "TotFiles2", "TotSlack2", "TotSize2", "TotUsed2", "TotFree2"};
    std::array<TLabel*, 6> headings2{}, values2{};
    AddStackedTotals(*this, *TCTotPanel, 4, 100, 106, 152, stackHeadings, names2, headings2, values2);
    DBMemo1 = NewReportMemo(*this, *TCPanel, "DBMemo1", SummarySource);
    const std::vector<TLabel*>& values1 = FTotalsRow.Values;
    // Copies the six label pointers into named members by position, so the order must be the one
    // of the headings and names above: disks, files, slack, size, used, free.
    std::tie(TotDisks1, TotFiles1, TotSlack1, TotSize1, TotUsed1, TotFree1) =
        std::tie(values1[0], values1[1], values1[2], values1[3], values1[4], values1[5]);
    std::tie(TotDisks2, TotFiles2, TotSlack2, TotSize2, TotUsed2, TotFree2) =
        std::tie(values2[0], values2[1], values2[2], values2[3], values2[4], values2[5]);

    PopupMenu1 = NewComponent<TPopupMenu>(this);
    PopupMenu1->SetName("PopupMenu1");
    PopupMenu2 = NewComponent<TPopupMenu>(this);
    PopupMenu2->SetName("PopupMenu2");
    SummaryGrid =
        VolGrid(*this, *SummaryPanel, "SummaryGrid", SummarySource, PopupMenu1, kVolGridColumns, kVolColumns);

    // The splitter starts at 230, directly below the upper panel of that height, and is docked to
    // the top like it, so dragging it resizes that panel. Its minimum of 170 equals the minimum
    // height of both halves.
    Splitter1 = NewComponent<TSplitter>(this);
    Splitter1->SetName("Splitter1");
    Splitter1->SetAlign(alTop);
    Splitter1->SetBounds(0, 230, 600, 3);
    Splitter1->SetParent(this);
    Splitter1->MinSize = 170;

    // ---- the lower half: the entries of the highlighted volume
    FilePanel = VolPanel(*this, *this, "FilePanel", 200, alClient);
    FilePanel->Constraints().SetMinHeight(170);
    TCPanel2 = VolPanel(*this, *FilePanel, "TCPanel2", 80, alBottom);
    // The lower comment panel starts hidden, and FormShow sets its visibility from the
    // ExpandComment2 mark.
    TCPanel2->SetVisible(false);
    TCPanelPadLeft2 = VolPanel(*this, *TCPanel2, "TCPanelPadLeft2", 80, alLeft);
    auto* categoryPanel = VolPanel(*this, *TCPanel2, "CategoryPanel", 80, alLeft);
    // The width is that of the category text, 254 pixels, with 4 pixels left free on either side.
    categoryPanel->SetWidth(262);
    TCPanelPadRight2 = VolPanel(*this, *TCPanel2, "TCPanelPadRight2", 80, alRight);
    NewReportLabel(*this, *categoryPanel, "CategoryLabel", {4, 4, 80, 19}, "Category:", taLeftJustify, false);
    CategoryText = NewComponent<TDBText>(this);
    CategoryText->SetName("CategoryText");
    CategoryText->SetParent(categoryPanel);
    CategoryText->SetBounds(4, 22, 254, 17);
    {
        // The font is copied, changed and set again as a whole, since changing the local copy
        // alone would not reach the control.
        TFont f = CategoryText->Font();
        f.Style = fsBold;
        CategoryText->SetFont(f);
    }
    CategoryText->SetDataSource(FileSource);
    CategoryText->SetDataField("CategoryDescription");
    DBMemo2 = NewReportMemo(*this, *TCPanel2, "DBMemo2", FileSource);
    FileGrid =
        VolGrid(*this, *FilePanel, "FileGrid", FileSource, PopupMenu2, kEntryGridColumns, kEntryColumns);
    FileGrid->OnDblClick = [this](TObject*) { FileGridDblClick(); };
    FileGrid->OnMouseMove = [this](TObject*, TShiftState, int X, int Y) { FileGridMouseMove(X, Y); };
    // The opener gets references to the grid, the entry table and the spawn component, so these
    // must exist by now. It asks for the path through LocateFile, which reads the rows that are
    // current at the time of the call.
    FFileOpener.emplace(*FileGrid, *FileTable, *Spawn, [this] { return LocateFile(); });

    // ---- the two column menus
    std::string stored = kVolStoredProperties;
    // Each item flips its own mark and then refreshes the columns. The handler captures the index
    // and looks the item up when clicked, because the array slot is filled only after VolMenuItem
    // has returned.
    for (int i = 0; i < kVolColumns; ++i) {
        const TVolGridColumn& c = kVolGridColumns[i];
        SummaryItems[size_t(i)] =
            VolMenuItem(*this, *PopupMenu1, c.ItemName, c.ItemCaption, c.Shown, [this, i] {
                SummaryItems[size_t(i)]->SetChecked(!SummaryItems[size_t(i)]->Checked);
                ApplyColumnVisibility();
            });
        stored += std::string(c.ItemName) + ".Checked\n";
    }
    // A dash as caption makes a separator line. It has no name and no click handler.
    VolMenuItem(*this, *PopupMenu1, nullptr, "-", false, {});
    ShowTotals1 =
        VolMenuItem(*this, *PopupMenu1, "ShowTotals1", "&Show Totals", true, [this] { ShowTotals1Click(); });
    ExpandComment1 = VolMenuItem(*this, *PopupMenu1, "ExpandComment1", "E&xpand Comment", false,
                                 [this] { ExpandComment1Click(); });
    VolMenuItem(*this, *PopupMenu1, nullptr, "-", false, {});
    // The second argument tells ChooseFont which half is meant: true for the volumes, false for
    // the entries.
    ChangeFont1 = VolMenuItem(*this, *PopupMenu1, "ChangeFont1", "Change Fon&t", false,
                              [this] { ChooseFont(*SummaryGrid, true); });
    ViewFullSummaryRecord1 =
        VolMenuItem(*this, *PopupMenu1, "ViewFullSummaryRecord1", "&View Full Summary Record", false,
                    [this] { ViewFullSummaryRecord1Click(); });
    for (int i = 0; i < kEntryColumns; ++i) {
        const TVolGridColumn& c = kEntryGridColumns[i];
        FileItems[size_t(i)] = VolMenuItem(*this, *PopupMenu2, c.ItemName, c.ItemCaption, c.Shown, [this, i] {
            FileItems[size_t(i)]->SetChecked(!FileItems[size_t(i)]->Checked);
            ApplyColumnVisibility();
        });
        stored += std::string(c.ItemName) + ".Checked\n";
    }
    VolMenuItem(*this, *PopupMenu2, nullptr, "-", false, {});
    ExpandComment2 = VolMenuItem(*this, *PopupMenu2, "ExpandComment2", "E&xpand Comment", false,
                                 [this] { ExpandComment2Click(); });
    VolMenuItem(*this, *PopupMenu2, nullptr, "-", false, {});
    ChangeFont2 = VolMenuItem(*this, *PopupMenu2, "ChangeFont2", "Change Fon&t", false,
                              [this] { ChooseFont(*FileGrid, false); });
    ViewFullFileRecord1 = VolMenuItem(*this, *PopupMenu2, "ViewFullFileRecord1", "&View Full File Record",
                                      false, [this] { ViewFullFileRecord1Click(); });

    FormState = NewComponent<entry::TCtlFormState>(this);
    FormState->SetName("FormState");
    FormState->SetStorage(Store);
    FormState->SetSection("TVolSummaryFileContentsScreenForm");
    ComponentState = NewComponent<entry::TCtlComponentState>(this);
    ComponentState->SetName("ComponentState");
    ComponentState->SetStorage(Store);
    ComponentState->SetSection("TVolSummaryFileContentsScreenForm");
    // The list is complete only after both menu loops have added their items, so it cannot be
    // handed over any earlier.
    ComponentState->StoredProperties().SetText(stored);

    OnShow = [this](TObject*) { FormShow(); };
    OnClose = [this](TObject*, TCloseAction& Action) { FormClose(Action); };
    OnResize = [this](TObject*) { FormResize(); };
    // Called once by hand so that the side panels have their places before the first resize event
    // arrives.
    FormResize();

    // The tables of the current catalog; without one the window stays empty (and is not shown by
    // ShowVolSummaryFileContents).
    if (Trim(catalog::CurrentCatalogName).empty()) return;
    // The categories are opened first because the entry tables look up their category descriptions
    // in this table.
    CategoryTable->SetDatabaseName(catalog::ProgramFolder);
    CategoryTable->SetTableName("Categories");
    CategoryTable->Open();
    SetUpTable(*SummaryTable, "_SUM");
    SetUpTable(*FileTable, "_CAT");
    // This second table on the entries gets no master, so it runs through the entries of all
    // volumes. CalculateFileColumnWidths opens it for measuring and closes it again.
    SetUpTable(*FileTable2, "_CAT");
    SetUpTable(*SummaryTable2, "_SUM");
    SetUpTable(*FileTable3, "_CAT");
    // The link to the master limits the entries to those whose volume label equals the
    // CatalogVolumeLabel of the current volume. It needs the index on the volume label, which
    // therefore has to be chosen along with it.
    FileTable->SetIndexName("ByVolumeLabel");
    FileTable->SetMasterSource(SummarySource);
    FileTable->SetMasterFields("CatalogVolumeLabel");
    FileTable3->SetIndexName("ByVolumeLabel");
    FileTable3->SetMasterSource(SummarySource2);
    FileTable3->SetMasterFields("CatalogVolumeLabel");
    // The master is opened before its detail, so the entry table has a current volume to filter by
    // as soon as it opens.
    SummaryTable->Open();
    FileTable->Open();
}

TVolSummaryFileContentsScreenForm::~TVolSummaryFileContentsScreenForm() {
    // Resize handling is switched off first, so that no late resize event lays out panels while
    // the window is being taken down.
    OnResize = nullptr;
    CloseViews();
    // The tables go after the window; their calculated fields must not reach it then.
    for (dbsql::TDbTable* t : {FileTable3, SummaryTable2, FileTable2, FileTable, SummaryTable}) {
        t->OnCalcFields = nullptr;
        t->Close();
    }
}

// Runs from FormClose and again from the destructor, which also covers a window that is freed
// without having been closed.
void TVolSummaryFileContentsScreenForm::CloseViews() {
    CloseReportView(SummaryView, SummaryViewOpen);
    CloseReportView(FileView, FileViewOpen);
}

// Points a table at the current catalog and builds its fields. The table name is the catalog name
// plus the suffix, so a catalog called Music gives Music_SUM for volumes and Music_CAT for
// entries. The table is closed first, because its name and fields must not change while it is
// open.
void TVolSummaryFileContentsScreenForm::SetUpTable(dbsql::TDbTable& Table, const char* Suffix) {
    Table.Close();
    Table.SetDatabaseName(catalog::CatalogDataFolder);
    Table.SetTableName(catalog::CurrentCatalogName + Suffix);
    // Volume tables are finished here. Only the entry tables go on to get the category lookup
    // below.
    if (std::string(Suffix) == "_SUM") {
        AddVolumeFields(Table);
        return;
    }
    AddListingFields(Table);
    // A lookup field stores nothing: the entry's CategoryCode is searched in the Code field of the
    // category table and the Description found there is shown. The category table must be open for
    // this to yield a text.
    auto* category = Table.AddField<TStringField>("CategoryDescription", fkLookup, 30);
    category->SetLookupDataSet(CategoryTable);
    category->KeyFields = "CategoryCode";
    category->LookupKeyFields = "Code";
    category->LookupResultField = "Description";
    Table.FieldByName("FileSize")->DisplayFormat = kVolEntrySizeFormat;
}

// Fills the three calculated fields of the current volume row. It runs for each row the table
// visits, including the measuring walk, so it should stay cheap and must not move the table.
void TVolSummaryFileContentsScreenForm::CalcSummaryFields(TDataSet* D) {
    D->FieldByName("SerialNumberStr")->SetAsString(VolSerialText(*D->FieldByName("SerialNumber")));
    D->FieldByName("SlackSpace")
        ->SetAsFloat(VolumeSlack(D->FieldByName("DiskSize")->AsFloat(), D->FieldByName("DiskFree")->AsFloat(),
                                 D->FieldByName("DiskUsed")->AsFloat()));
    // The grid gets only the first line of a comment, while the full comment stays in the stored
    // field that the memo and VolumeTexts read.
    D->FieldByName("CommentStr")
        ->SetAsString(catalog::CommentFirstLine(D->FieldByName("Comment")->AsString()));
}

void TVolSummaryFileContentsScreenForm::CalcFileFields(TDataSet* D) {
    D->FieldByName("AttributeStr")
        ->SetAsString(catalog::EntryAttributeLetters(D->FieldByName("Attribute")->AsInteger()));
    D->FieldByName("CommentStr")
        ->SetAsString(catalog::CommentFirstLine(D->FieldByName("Comment")->AsString()));
}

// ---- measuring ----------------------------------------------------------------------------------

TVolTexts TVolSummaryFileContentsScreenForm::VolumeTexts(TDataSet& V) {
    auto text = [&V](const char* Field) { return V.FieldByName(Field)->AsString(); };
    // Sizes are read as 64-bit integers, since a disk's byte count can exceed 32 bits, and are
    // then turned into a double for formatting. A double holds whole numbers exactly up to 2 to
    // the power of 53.
    auto size = [&V](const char* Field) {
        return FormatFloat(kVolSizeFormat, double(ReportFieldInt64(*V.FieldByName(Field))));
    };
    // The texts follow the order of kVolGridColumns one for one, because the measuring loop stores
    // the width of text number i under column number i.
    return {text("CatalogVolumeLabel"),
            text("ActualVolumeLabel"),
            text("CatalogedFrom"),
            VolSerialText(*V.FieldByName("SerialNumber")),
            V.FieldByName("DateFirstCataloged")->DisplayText(),
            V.FieldByName("DateLastCataloged")->DisplayText(),
            size("DiskSize"),
            size("DiskClusterSize"),
            size("DiskUsed"),
            size("DiskFree"),
            FormatFloat("##0.00", V.FieldByName("SlackSpace")->AsFloat()),
            FormatFloat(kVolCountFormat, V.FieldByName("FilesOnDisk")->AsFloat()),
            FormatFloat(kVolCountFormat, V.FieldByName("FilesInArchives")->AsFloat()),
            text("Comment")};
}

// Returns the texts of the current entry in the order of kEntryGridColumns. The category
// description comes from the lookup field, so it depends on the category table being open.
TEntryTexts TVolSummaryFileContentsScreenForm::EntryTexts(TDataSet& E) {
    auto text = [&E](const char* Field) { return E.FieldByName(Field)->AsString(); };
    return {text("FileName"),
            text("VolumeLabel"),
            text("FolderName"),
            text("ArchiveID"),
            FormatFloat(kVolEntrySizeFormat, double(ReportFieldInt64(*E.FieldByName("FileSize")))),
            E.FieldByName("DateModified")->DisplayText(),
            E.FieldByName("TimeModified")->DisplayText(),
            text("Attribute"),
            text("CategoryCode"),
            text("CategoryDescription"),
            text("Comment")};
}

// The grid's font is read at each call, so measuring again after a font change uses the new font
// without further steps.
int TVolSummaryFileContentsScreenForm::TextPixels(TDBGrid& Grid, const std::string& Text) {
    return FTextWidths->Width(Grid.Font(), Text);
}

// Finds for each volume column the widest text, in pixels and in characters, starting from the
// heading and the table's first width so that an empty catalog still gets readable columns. The
// first pass also adds up the totals. A recalibration after a font change measures only, as the
// figures themselves have not changed.
void TVolSummaryFileContentsScreenForm::CalculateSummaryColumnWidths(bool Recalibrate) {
    for (int i = 0; i < kVolColumns; ++i) {
        SummaryPixelWidth[size_t(i)] = TextPixels(*SummaryGrid, kVolGridColumns[i].Heading);
        SummaryCharWidth[size_t(i)] = kVolGridColumns[i].Chars;
    }
    // The totals restart from zero, so showing the window a second time does not add the same
    // volumes again.
    if (!Recalibrate) {
        DiskCount = 0;
        FileTotal = SizeTotal = UsedTotal = FreeTotal = 0;
        SlackTotal = 0;
    }
    VolMeasure(
        this,
        Recalibrate ? "Recalibrating Column Widths In Summary Grid"
                    : "Calibrating Column Widths In Summary Grid",
        [&](catalog::TProgressForm& Progress) {
            // Without an open catalog only this walk is left. The code after it still runs and
            // sets the columns to their heading widths and the totals to zero.
            if (!SummaryTable->Active()) return;
            // The walk moves the table that the grid shows, so the highlighted row is remembered
            // and the controls are kept from following. The entry table is closed meanwhile, or it
            // would fetch the entries of every volume passed.
            const TBookmark mark = SummaryTable->GetBookmark();
            SummaryTable->DisableControls();
            FileTable->Close();
            // Used after success and after an exception alike. The row is restored before the
            // entry table reopens, so the entries are loaded once, for the right volume.
            auto restore = [&] {
                if (!mark.empty()) SummaryTable->GotoBookmark(mark);
                SummaryTable->EnableControls();
                FileTable->Open();
            };
            try {
                const int count = SummaryTable->RecordCount();
                int done = 0;
                for (SummaryTable->First(); !SummaryTable->Eof(); SummaryTable->Next()) {
                    const TVolTexts texts = VolumeTexts(*SummaryTable);
                    for (size_t i = 0; i < texts.size(); ++i) {
                        SummaryPixelWidth[i] =
                            std::max(SummaryPixelWidth[i], TextPixels(*SummaryGrid, texts[i]));
                        // The column Disk Size starts at 9 characters, for example, and a disk of
                        // 1,234,567,890 bytes, 13 characters with its commas, raises it to 13.
                        SummaryCharWidth[i] = std::max(SummaryCharWidth[i], int(texts[i].size()));
                    }
                    if (!Recalibrate) {
                        ++DiskCount;
                        FileTotal += SummaryTable->FieldByName("FilesOnDisk")->AsInteger();
                        SizeTotal += ReportFieldInt64(*SummaryTable->FieldByName("DiskSize"));
                        UsedTotal += ReportFieldInt64(*SummaryTable->FieldByName("DiskUsed"));
                        FreeTotal += ReportFieldInt64(*SummaryTable->FieldByName("DiskFree"));
                    }
                    ++done;
                    // The division is done in double, since integer division would stay at 0 until
                    // the last row: 10 of 40 rows gives 25. The test for a positive count avoids
                    // dividing by zero.
                    Progress.ProgressBar->SetProgress(count > 0 ? int(double(done) / count * 100) : 100);
                    // The walk occupies the main thread, so pending messages are handled after
                    // each row to keep the progress window painted.
                    Application->ProcessMessages();
                }
            } catch (...) {
                restore();
                throw;
            }
            restore();
        });
    // Four pixels are added so that the widest text does not touch the column edge: a widest text
    // of 120 pixels gives a column of 124.
    for (int i = 0; i < kVolColumns; ++i)
        SummaryGrid->Columns()[i]->SetWidth(SummaryPixelWidth[size_t(i)] + 4);
    SummaryGrid->Invalidate();
    if (!Recalibrate) {
        // The overall slack is worked out from the summed sizes and not as an average of the
        // volumes' percentages, so a large disk weighs more than a small one.
        SlackTotal = TotalSlack(SizeTotal, UsedTotal, FreeTotal);
        FillTotals();
    }
}

// Measures the entries of the whole catalog through the unlinked FileTable2, not just those of the
// highlighted volume. The widths therefore still fit when another volume is chosen, and the rows
// shown in the two grids stay where they are.
void TVolSummaryFileContentsScreenForm::CalculateFileColumnWidths(bool Recalibrate) {
    for (int i = 0; i < kEntryColumns; ++i) {
        FilePixelWidth[size_t(i)] = TextPixels(*FileGrid, kEntryGridColumns[i].Heading);
        FileCharWidth[size_t(i)] = kEntryGridColumns[i].Chars;
    }
    VolMeasure(
        this,
        Recalibrate ? "Recalibrating Column Widths In File Grid" : "Calibrating Column Widths In File Grid",
        [&](catalog::TProgressForm& Progress) {
            // An open volume table shows that the constructor found a catalog and set the tables
            // up. Otherwise FileTable2 has no name to open.
            if (!SummaryTable->Active()) return;
            FileTable2->Open();
            try {
                const int count = FileTable2->RecordCount();
                int done = 0;
                for (FileTable2->First(); !FileTable2->Eof(); FileTable2->Next()) {
                    const TEntryTexts texts = EntryTexts(*FileTable2);
                    for (size_t i = 0; i < texts.size(); ++i) {
                        FilePixelWidth[i] = std::max(FilePixelWidth[i], TextPixels(*FileGrid, texts[i]));
                        FileCharWidth[i] = std::max(FileCharWidth[i], int(texts[i].size()));
                    }
                    ++done;
                    Progress.ProgressBar->SetProgress(count > 0 ? int(double(done) / count * 100) : 100);
                    Application->ProcessMessages();
                }
            } catch (...) {
                FileTable2->Close();
                throw;
            }
            // The table is closed on both paths, because it is needed only for the length of the
            // walk.
            FileTable2->Close();
        });
    for (int i = 0; i < kEntryColumns; ++i) FileGrid->Columns()[i]->SetWidth(FilePixelWidth[size_t(i)] + 4);
    FileGrid->Invalidate();
}

// Writes each total into two labels, one in the totals row and one in the stack beside the
// expanded comment, so both layouts agree whichever is visible.
void TVolSummaryFileContentsScreenForm::FillTotals() {
    const std::string disks = FormatFloat("###,###,##0", DiskCount);
    const std::string files = FormatFloat(kVolCountFormat, double(FileTotal));
    const std::string slack = FormatFloat("##0.00", double(SlackTotal));
    const std::string size = FormatFloat(kVolTotalFormat, double(SizeTotal));
    const std::string used = FormatFloat(kVolTotalFormat, double(UsedTotal));
    const std::string free = FormatFloat(kVolTotalFormat, double(FreeTotal));
    // The pairs point to the local strings above, so they may be used only within this method.
    const std::pair<TLabel*, const std::string*> pairs[] = {
        {TotDisks1, &disks}, {TotDisks2, &disks}, {TotFiles1, &files}, {TotFiles2, &files},
        {TotSlack1, &slack}, {TotSlack2, &slack}, {TotSize1, &size},   {TotSize2, &size},
        {TotUsed1, &used},   {TotUsed2, &used},   {TotFree1, &free},   {TotFree2, &free}};
    for (const auto& [label, text] : pairs) label->SetCaption(*text);
}

// ---- the window ----------------------------------------------------------------------------------

void TVolSummaryFileContentsScreenForm::FormShow() {
    // Showing can happen more than once for a window, and the flag makes it count as one open
    // report. FormClose takes the count back under the same flag.
    if (!FCounted) ++catalog::OpenReportCount;
    FCounted = true;
    // Measuring comes first and gives hidden columns a width too. After that the marks, which are
    // among the stored properties, decide which columns and panels are visible.
    CalculateSummaryColumnWidths(false);
    CalculateFileColumnWidths(false);
    ApplyColumnVisibility();
    ApplyPanelRule();
    TCPanel2->SetVisible(ExpandComment2->Checked);
    // A window that comes up minimized is brought back to normal size, so the report can be seen.
    if (WindowState() == wsMinimized) SetWindowState(wsNormal);
}

// Visibility is taken from the marks alone. A column that is turned on again needs no new
// measuring, as its width was set with the others.
void TVolSummaryFileContentsScreenForm::ApplyColumnVisibility() {
    for (int i = 0; i < kVolColumns; ++i)
        SummaryGrid->Columns()[i]->SetVisible(SummaryItems[size_t(i)]->Checked);
    for (int i = 0; i < kEntryColumns; ++i) FileGrid->Columns()[i]->SetVisible(FileItems[size_t(i)]->Checked);
}

// Both marks are passed together because the totals have two places, the row and the stack in the
// comment panel. For that reason a click on either item has to come through here.
void TVolSummaryFileContentsScreenForm::ApplyPanelRule() {
    TControl* const expandedTotals[] = {TCTotPanel};
    ShowReportPanels(ExpandComment1->Checked, ShowTotals1->Checked, *TotalPanel, *TCPanel, expandedTotals);
}

void TVolSummaryFileContentsScreenForm::ShowTotals1Click() {
    ShowTotals1->SetChecked(!ShowTotals1->Checked);
    ApplyPanelRule();
}

void TVolSummaryFileContentsScreenForm::ExpandComment1Click() {
    ExpandComment1->SetChecked(!ExpandComment1->Checked);
    ApplyPanelRule();
}

// The lower half has no totals to rearrange, so the mark controls its panel directly.
void TVolSummaryFileContentsScreenForm::ExpandComment2Click() {
    ExpandComment2->SetChecked(!ExpandComment2->Checked);
    TCPanel2->SetVisible(ExpandComment2->Checked);
}

// Passes the side panels of both halves along with the totals row, so the upper and lower contents
// are placed by the same window width.
void TVolSummaryFileContentsScreenForm::FormResize() {
    TPanel* const pads[] = {TCPanelPadLeft, TCPanelPadRight, TCPanelPadLeft2, TCPanelPadRight2};
    CentreReportPanels(Width(), pads, FTotalsRow);
}

// When the font dialog is cancelled nothing is changed, and the slow measuring walk is skipped.
void TVolSummaryFileContentsScreenForm::ChooseFont(TDBGrid& Grid, bool Summary) {
    TFont chosen;
    if (!AskReportFont(Grid.Font(), chosen)) return;
    if (Summary)
        SetSummaryFont(chosen);
    else
        SetFileFont(chosen);
}

// Grid, headings and memo share one font. It must be set before measuring, which reads the grid's
// font, and the argument true keeps the totals already shown.
void TVolSummaryFileContentsScreenForm::SetSummaryFont(const TFont& Font) {
    SummaryGrid->SetFont(Font);
    SummaryGrid->SetTitleFont(Font);
    DBMemo1->SetFont(Font);
    CalculateSummaryColumnWidths(true);
}

void TVolSummaryFileContentsScreenForm::SetFileFont(const TFont& Font) {
    FileGrid->SetFont(Font);
    FileGrid->SetTitleFont(Font);
    DBMemo2->SetFont(Font);
    CalculateFileColumnWidths(true);
}

// The view reads through the same data source as the grid, so it is tied to the row highlighted
// there. That is why the views must be closed before the tables.
void TVolSummaryFileContentsScreenForm::ViewFullSummaryRecord1Click() {
    ShowReportView(SummaryView, SummaryViewOpen, SummarySource, Caption());
}

void TVolSummaryFileContentsScreenForm::ViewFullFileRecord1Click() {
    ShowReportView(FileView, FileViewOpen, FileSource, Caption());
}

// The views go first, since they read from the tables, and the entries are closed before their
// master. Setting caFree then frees the window, and its destructor detaches the calculation
// handlers.
void TVolSummaryFileContentsScreenForm::FormClose(TCloseAction& Action) {
    CloseViews();
    FileTable->Close();
    CategoryTable->Close();
    SummaryTable->Close();
    if (FCounted) --catalog::OpenReportCount;
    FCounted = false;
    Action = caFree;
}

// ---- opening a file --------------------------------------------------------------------------------

void TVolSummaryFileContentsScreenForm::OpenBtnClick() {
    // The button, the double click and OpenFile all go through the one opener object, which holds
    // the shared opening logic.
    FFileOpener->OpenCurrent();
}

// The opener needs the pointer position because a double click event brings no coordinates of its
// own.
void TVolSummaryFileContentsScreenForm::FileGridMouseMove(int X, int Y) {
    FFileOpener->GridMouseMove(X, Y);
}

void TVolSummaryFileContentsScreenForm::FileGridDblClick() {
    FFileOpener->GridDblClick();
}

void TVolSummaryFileContentsScreenForm::OpenFile() {
    FFileOpener->Open();
}

std::string TVolSummaryFileContentsScreenForm::LocateFile() {
    // A volume without a drive letter (made by a text import) is looked for on A.
    const std::string from = SummaryTable->FieldByName("CatalogedFrom")->AsString();
    // Only the first character counts, and only if it is a letter: D: gives D, while an empty text
    // or one that starts with a digit gives A. The cast is needed because isalpha is undefined for
    // negative character values.
    const char drive = !from.empty() && std::isalpha(static_cast<unsigned char>(from[0])) ? from[0] : 'A';
    // Folder and name come from the current entry, drive and label from the current volume. The
    // two belong together because the entry table follows the volume table.
    return cataloging::LocateCatalogedFile(drive, FileTable->FieldByName("FolderName")->AsString(),
                                           FileTable->FieldByName("FileName")->AsString(),
                                           SummaryTable->FieldByName("CatalogVolumeLabel")->AsString());
}

}  // namespace reports
