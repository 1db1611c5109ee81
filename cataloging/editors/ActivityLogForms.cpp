/*
 * Shows the current catalog's activity log in a grid, deletes its entries up to a chosen date and
 * prints it as a report. One array of columns lays out both the grid and the printed page, and one
 * helper points either form's table at the log. The window opens its table when shown; a purge
 * closes it, deletes through a separate query and opens it again. Printing creates a second form
 * with a table of its own, so running the report does not move the grid's current row.
 */
#include "cataloging/editors/ActivityLogForms.h"

#include "catalog/CatalogOperations.h"
#include "catalog/FormParts.h"
#include "catalog/Globals.h"
#include "catalog/TextHelpers.h"
#include "cataloging/editors/EditorParts.h"
#include "controls/entry/CtlDateEdit.h"
#include "controls/entry/CtlState.h"
#include "controls/grid/CtlDbTable.h"
#include "dbsql/components/DbQuery.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/DateTime.h"
#include "framework/data/DataSource.h"
#include "framework/data/Fields.h"
#include "framework/print/Printers.h"
#include "framework/reports/Reports.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/Label.h"

namespace cataloging {

using namespace framework;

namespace {

struct TLogColumn {
    const char* Field;
    const char* Heading;
    int Width;      // in the window's grid
    int PrintLeft;  // in the printed report
    int PrintWidth;
    TAlignment PrintAlign;
};
// Both the grid and the report loop over this array, so a row added here appears in both, in this
// order. Print positions are set by hand and must not overlap: the columns cover 0 to 110, 116 to
// 226 and 240 to 700.
constexpr TLogColumn kLogColumns[] = {{"OpDate", "Operation Date", 80, 0, 110, taCenter},
                                      {"OpTime", "Operation Time", 80, 116, 110, taCenter},
                                      {"Operation", "Operation Description", 440, 240, 460, taLeftJustify}};

// Closes the table before renaming it and leaves it closed for the caller to open. The names come
// from the globals at each call, so a later call follows a change of catalog: CAT1 gives
// "CAT1_LOG".
void PointLogTable(dbsql::TDbTable& Table) {
    Table.Close();
    Table.SetDatabaseName(catalog::CatalogDataFolder);
    Table.SetTableName(catalog::CurrentCatalogName + "_LOG");
}

TReportLabel* NewLogReportLabel(TForm& Form, TReportBand& Band, const char* Name, const std::string& Caption,
                                int Left, int Top, int Width, TAlignment Align) {
    // The form owns the label, while the band is only its parent. Automatic sizing is turned off
    // so that the given width stands and the alignment has a fixed box to work in.
    auto* l = NewComponent<TReportLabel>(&Form);
    l->SetName(Name);
    l->SetParent(&Band);
    l->SetAutoSize(false);
    l->SetCaption(Caption);
    l->SetAlignment(Align);
    l->SetBounds(Left, Top, Width, 16);
    return l;
}

}  // namespace

// ---- The window ----

TViewCatalogActivityLogForm::TViewCatalogActivityLogForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("ViewCatalogActivityLogForm");
    SetCaption("View/Purge Catalog Activity Log");
    Position = poScreenCenter;
    SetClientSize(660, 400);
    FormState = NewRegistryFormState(*this, "TViewCatalogActivityLogForm", Store);

    LogTable = NewComponent<dbsql::TDbTable>(this);
    LogTable->SetName("LogTable");
    // Headings are put on the fields after each opening, when FindField can reach them; a field
    // the table lacks is passed over.
    LogTable->AfterOpen = [this](TDataSet*) {
        for (const TLogColumn& c : kLogColumns)
            if (TField* f = LogTable->FindField(c.Field)) f->SetDisplayLabel(c.Heading);
    };
    LogSource = NewComponent<TDataSource>(this);
    LogSource->SetDataSet(LogTable);
    // Without this, typing in the grid could put the log into edit state.
    LogSource->AutoEdit = false;
    Query = NewComponent<dbsql::TDbQuery>(this);
    Query->SetName("Query");

    Grid = catalog::NewControl<grid::TCtlDbTable>(*this, *this, "Grid", 4, 4, 652, 330);
    // Clears one option and sets another, keeping the grid's remaining defaults.
    Grid->SetOptions((Grid->Options() & ~grid::CtlDbOption(grid::dtoShowIndicators)) |
                     grid::CtlDbOption(grid::dtoHighlightActiveRow));
    Grid->SetDataSource(LogSource);
    Grid->Columns().Clear();
    for (const TLogColumn& c : kLogColumns) {
        auto* column = new grid::TCtlDbTableColumn(Grid);
        column->SetDataField(c.Field);
        column->SetWidth(c.Width);
        Grid->Columns().Append(column);
    }

    TLabel* CutoffLabel =
        catalog::NewLabel(*this, *this, "CutoffLabel", 8, 346, 250, "Purge Log Entries Up To And Including:");
    CutoffDate = catalog::NewControl<entry::TCtlDateEdit>(*this, *this, "CutoffDate", 8, 366, 120, 23);
    PurgeBtn = NewEditorButton(*this, "PurgeBtn", "P&urge", 140, 364, 80, [this] { PurgeClick(); });
    PrintBtn = NewEditorButton(*this, "PrintBtn", "&Print", 226, 364, 80, [this] { PrintClick(); });
    CloseBtn = catalog::NewDialogButton(*this, *this, "CloseBtn", bkClose, 480, 364);
    CloseBtn->Cancel = true;  // Escape closes the window
    HelpBtn = catalog::NewDialogButton(*this, *this, "HelpBtn", bkHelp, 566, 364, &HelpContext);
    for (TBitBtn* b : {CloseBtn, HelpBtn}) {
        b->SetWidth(84);
        b->SetAnchors(akRight | akBottom);
    }
    // The grid takes up all growth of the window, while the row below keeps its distance from the
    // bottom edge and so is not covered.
    Grid->SetAnchors(akLeft | akTop | akRight | akBottom);
    for (TControl* c : std::initializer_list<TControl*>{CutoffLabel, CutoffDate, PurgeBtn, PrintBtn})
        c->SetAnchors(akLeft | akBottom);
}

void TViewCatalogActivityLogForm::OpenLog() {
    PointLogTable(*LogTable);
    LogTable->Open();
}

void TViewCatalogActivityLogForm::DoShow() {
    OpenLog();
    // The cutoff starts at today, so a purge confirmed without changing it removes today's entries
    // as well as the older ones.
    CutoffDate->SetDate(Date());
    Query->SetDatabaseName(catalog::CatalogDataFolder);
    TForm::DoShow();
}

void TViewCatalogActivityLogForm::PurgeClick() {
    // A log that may not be changed is said so before anything is asked; the lines purged cannot
    // be brought back, so a stray Return keeps them.
    if (catalog::RefusedReadOnly()) return;
    if (MessageDlg(PurgeQuestion, mtConfirmation, {mbYes, mbNo}, 0, mbNo) != mrYes) return;
    // Read before ProcessMessages runs, so input handled there cannot change which entries are
    // deleted.
    const TDateTime cutoff = CutoffDate->GetDate();
    TEditorHourglass busy;
    // The grid's table stays closed during the delete; OpenLog then reads the log afresh, so the
    // purged rows leave the grid.
    LogTable->Close();
    Application->ProcessMessages();
    // The date goes in as a parameter, the catalog's name with its quotes doubled.
    Query->Close();
    Query->SetDatabaseName(catalog::CatalogDataFolder);
    // The comparison includes the cutoff day: with 15 March, entries of the 15th go and those of
    // the 16th stay. The statement must be set before its Cutoff parameter is looked up.
    Query->SetSQL("Delete From \"" + catalog::QuoteForSql(catalog::CurrentCatalogName) +
                  "_LOG\" Where (OpDate <= :Cutoff)");
    Query->Params().ParamByName("Cutoff")->SetAsDate(cutoff);
    Query->ExecuteStatement();
    Query->Close();
    OpenLog();
}

void TViewCatalogActivityLogForm::PrintClick() {
    // Active is tested first, so a closed table is never asked whether it is empty.
    if (!LogTable->Active() || LogTable->IsEmpty()) {
        MessageDlg("No Log Entries To Print", mtError, {mbOK}, 0);
        return;
    }
    TPrinterSetupDialog setup(nullptr);
    if (!setup.Execute()) return;
    auto* form = TCustomForm::Create<TPrintCatalogActivityLogForm>(Application);
    try {
        // Read after the setup dialog has closed with OK, so that the report goes to the printer
        // chosen there.
        form->Report->PrinterIndex = Printer().PrinterIndex();
        // The new form's table starts closed and the title blank, so this must come before Print.
        form->OpenTable();
        form->Report->Print();
    } catch (...) {
        form->Free();
        throw;
    }
    form->Free();
}

// ---- The printed log ----

TPrintCatalogActivityLogForm::TPrintCatalogActivityLogForm(TComponent* AOwner) : TForm(AOwner) {
    // PrintClick uses this form only to hold the report and its table, and frees it without
    // showing it.
    SetName("PrintCatalogActivityLogForm");
    LogTable = NewComponent<dbsql::TDbTable>(this);
    LogTable->SetName("LogTable");
    Report = NewComponent<TReport>(this);
    Report->SetName("Report");
    Report->SetParent(this);
    Report->PrintIfEmpty = true;
    Report->Page().SetPaperSize(ppLetter);
    Report->Page().SetOrientation(poPortrait);
    Report->Page().SetColumns(1);
    Report->SetDataSet(LogTable);

    HeaderBand = NewComponent<TReportBand>(this, rbPageHeader);
    HeaderBand->SetName("HeaderBand");
    HeaderBand->SetReport(Report);
    HeaderBand->SetHeight(70);
    // Items at the right are placed back from this width: the page label covers width - 90 to
    // width - 50, and the number starts at width - 46.
    const int width = HeaderBand->Width();
    Title = NewLogReportLabel(*this, *HeaderBand, "Title", "", 0, 4, width, taCenter);
    NewLogReportLabel(*this, *HeaderBand, "PageLabel", "Page", width - 90, 4, 40, taLeftJustify);
    auto* page = NewComponent<TReportSysData>(this);
    page->SetName("PageNumber");
    page->SetParent(HeaderBand);
    page->Data = qrsPageNumber;
    page->SetLeft(width - 46);
    page->SetTop(4);
    auto* time = NewComponent<TReportSysData>(this);
    time->SetName("PrintTime");
    time->SetParent(HeaderBand);
    time->Data = qrsTime;
    time->SetLeft(width - 90);
    time->SetTop(22);
    DetailBand = NewComponent<TReportBand>(this, rbDetail);
    DetailBand->SetName("DetailBand");
    DetailBand->SetReport(Report);
    DetailBand->SetHeight(18);
    // Heading and text share left edge, width and alignment, which keeps them in line. Headings
    // end at 48 + 16 = 64 within the header's 70, and texts at 17 within the detail band's 18.
    for (const TLogColumn& c : kLogColumns) {
        NewLogReportLabel(*this, *HeaderBand, (std::string(c.Field) + "Heading").c_str(), c.Heading,
                          c.PrintLeft, 48, c.PrintWidth, c.PrintAlign);
        auto* text = NewComponent<TReportDBText>(this);
        text->SetName(std::string(c.Field) + "Text");
        text->SetParent(DetailBand);
        text->SetDataSet(LogTable);
        text->DataField = c.Field;
        text->SetAutoSize(false);
        text->SetAlignment(c.PrintAlign);
        text->SetBounds(c.PrintLeft, 1, c.PrintWidth, 16);
    }
}

void TPrintCatalogActivityLogForm::OpenTable() {
    PointLogTable(*LogTable);
    LogTable->Open();
    // The title is made here rather than in the constructor, so it names the same catalog the
    // table was just pointed at.
    const std::string title = "Catalog Activity Report For Catalog: " + catalog::CurrentCatalogName;
    Report->ReportTitle = title;
    Title->SetCaption(title);
}

}  // namespace cataloging
