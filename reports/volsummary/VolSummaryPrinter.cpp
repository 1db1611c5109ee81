// The volume summary's Print button: the printer dialog, the volume and file columns measured over
// the whole catalog in their grids' fonts, and the banded report printed or previewed.

#include "reports/volsummary/VolSummaryPrinter.h"

#include <algorithm>

#include "catalog/ProgressForm.h"
#include "controls/kit/CoolGauge.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/SysUtils.h"
#include "framework/data/Fields.h"
#include "framework/dbctrls/DBGrids.h"
#include "framework/print/Printers.h"
#include "framework/reports/Reports.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/Menus.h"
#include "framework/stdctrls/RadioButton.h"
#include "reports/output/PrintedReport.h"
#include "reports/output/ReportOutputForms.h"

namespace reports {

using namespace framework;

namespace {

// Builds the banded paper report for the volume summary and runs it from the window's Print
// button. PrintBtnClick asks for the choices, creates the print form with its columns disabled,
// hands it fonts, heights and tables, then has the two LayOut methods measure and place the chosen
// columns before the report walks the data. The column tables, the label arrays and the window's
// menu items share one index, so their orders must agree. SummaryTable2 serves twice, first walked
// and closed for measuring, then opened again as the report's data. TestLabel is the common ruler
// and needs the right font before each measurement.
constexpr const char* kVolPrintedSize = "###,###,###,###,##0";
// The final 0 prints zero as 0, while unused # places disappear together with their commas.
constexpr const char* kVolPrintedCount = "#,###,###,##0";

// A printed column: its heading, the field its text reads, the alignment of the text and of the
// heading, and the picture of a number.
struct TVolPrintedColumn {
    const char* Heading;
    const char* Field;
    TAlignment Align;
    TAlignment HeadingAlign;
    // Null leaves the text's own Mask untouched.
    const char* Mask;
};

// Row order matters: LayOutVolumeBand addresses the drive as 2, the four sizes as 6 to 9 and the
// slack as 10, and VolPlaceColumns takes the last row for the comment. A forgotten row would still
// compile and leave null names at the end.
constexpr TVolPrintedColumn kVolPrintedVolume[kVolColumns] = {
    {"Catalog Volume ID", "CatalogVolumeLabel", taLeftJustify, taLeftJustify, nullptr},
    {"Actual Volume ID", "ActualVolumeLabel", taLeftJustify, taLeftJustify, nullptr},
    {"Drv", "CatalogedFrom", taCenter, taCenter, nullptr},
    {"Serial Number", "SerialNumberStr", taCenter, taCenter, nullptr},
    {"First Cataloged", "DateFirstCataloged", taCenter, taCenter, nullptr},
    {"Last Cataloged", "DateLastCataloged", taCenter, taCenter, nullptr},
    {"Disk Size", "DiskSize", taRightJustify, taCenter, kVolPrintedSize},
    {"Cluster Size", "DiskClusterSize", taRightJustify, taCenter, kVolPrintedSize},
    {"Space Used", "DiskUsed", taRightJustify, taCenter, kVolPrintedSize},
    {"Free Space", "DiskFree", taRightJustify, taCenter, kVolPrintedSize},
    {"Slack%", "SlackSpace", taRightJustify, taCenter, "##0.00%"},
    {"Files On Disk", "FilesOnDisk", taRightJustify, taCenter, kVolPrintedCount},
    {"Files In Arcs", "FilesInArchives", taRightJustify, taCenter, kVolPrintedCount},
    {"Comment", "CommentStr", taLeftJustify, taLeftJustify, nullptr},
};

// The attribute is addressed as 7 in LayOutFileBands, and the comment must stay last for
// VolPlaceColumns.
constexpr TVolPrintedColumn kVolPrintedFile[kEntryColumns] = {
    {"FileName", "FileName", taLeftJustify, taLeftJustify, nullptr},
    {"Volume Label", "VolumeLabel", taLeftJustify, taLeftJustify, nullptr},
    {"Folder Name", "FolderName", taLeftJustify, taLeftJustify, nullptr},
    {"Archive ID", "ArchiveID", taLeftJustify, taLeftJustify, nullptr},
    {"File Size", "FileSize", taRightJustify, taCenter, kVolPrintedSize},
    {"Date Modified", "DateModified", taCenter, taCenter, nullptr},
    {"Time Modified", "TimeModified", taCenter, taCenter, nullptr},
    {"Attribute", "AttributeStr", taCenter, taCenter, nullptr},
    {"Category Code", "CategoryCode", taLeftJustify, taLeftJustify, nullptr},
    {"Category", "CategoryDescription", taLeftJustify, taLeftJustify, nullptr},
    {"Comment", "CommentStr", taLeftJustify, taLeftJustify, nullptr},
};

// Creates a label or data text that belongs to Owner and prints on Band. An empty Name leaves it
// unnamed, and a Style of 0 is plain text.
template <class T>
T* VolPrinted(TComponent& Owner, TWinControl& Band, const std::string& Name, const std::string& Caption,
              TFontStyles Style = 0, int Size = 10) {
    auto* c = NewComponent<T>(&Owner);
    if (!Name.empty()) c->SetName(Name);
    c->SetParent(&Band);
    c->Font().Name = "Arial";
    c->Font().SetSize(Size);
    c->Font().Style = Style;
    c->SetCaption(Caption);
    return c;
}

// The heading labels and data texts of one band's columns, all disabled until laid out.
template <size_t N>
void VolPrintedColumns(TComponent& Owner, TWinControl& HeadingBand, TWinControl& TextBand,
                       const TVolPrintedColumn (&Columns)[N], const char* Prefix,
                       std::array<TReportLabel*, N>& Headers, std::array<TReportDBText*, N>& Texts) {
    // Names are built from the prefix and the index, such as VolumeHeader0 or FileText3, so the
    // two sets do not clash within one owner.
    for (size_t i = 0; i < N; ++i) {
        const TVolPrintedColumn& c = Columns[i];
        Headers[i] = VolPrinted<TReportLabel>(Owner, HeadingBand,
                                              std::string(Prefix) + "Header" + std::to_string(i), c.Heading);
        Headers[i]->SetAlignment(c.HeadingAlign);
        // A column that is not chosen simply stays disabled, since only VolPlaceColumns turns
        // labels on.
        Headers[i]->SetEnabled(false);
        Texts[i] =
            VolPrinted<TReportDBText>(Owner, TextBand, std::string(Prefix) + "Text" + std::to_string(i), "");
        Texts[i]->DataField = c.Field;
        Texts[i]->SetAlignment(c.Align);
        Texts[i]->SetEnabled(false);
        if (c.Mask) Texts[i]->Mask = c.Mask;
    }
}

// Reads the whole memo from "Comment", where the ordinary column reads "CommentStr". Word wrap
// with auto stretch lets a long comment run over several lines in a taller band. It stays disabled
// unless the layout is given it in place of the one-line text.
TReportDBText* VolWholeComment(TComponent& Owner, TWinControl& Band, const char* Name) {
    auto* memo = VolPrinted<TReportDBText>(Owner, Band, Name, "");
    memo->DataField = "Comment";
    memo->SetWordWrap(true);
    memo->SetAutoStretch(true);
    memo->SetEnabled(false);
    // Auto size goes off before the width is set, so that 240 holds; VolHeadingWidths later takes
    // it as the column's width.
    memo->SetAutoSize(false);
    memo->SetWidth(240);
    return memo;
}

// Works because the label sizes itself to its caption: setting the text makes Width the text's
// width in the label's current font. The label's previous caption is lost.
int VolTextWidth(TReportLabel& Measure, const std::string& Text) {
    Measure.SetCaption(Text);
    return Measure.Width();
}

// Places the chosen columns left to right from Start, 4 units apart, each as wide as its widest
// text; the comment (the last column) reaches to the band's right edge less RightGap.
template <size_t N>
void VolPlaceColumns(const std::array<int, N>& Widths, const std::array<bool, N>& Chosen,
                     std::array<TReportLabel*, N>& Headers, std::array<TReportDBText*, N>& Texts,
                     TReportDBText* WholeComment, int Start, int TextTop, int BandWidth, int RightGap) {
    // With widths 100, 50 and 80 and Start 2, the columns begin at 2, 106 and 160. If the middle
    // one is not chosen, the third begins at 106, because a skipped column does not advance x.
    int x = Start;
    for (size_t i = 0; i < N; ++i) {
        if (!Chosen[i]) continue;
        // In full-comment mode the wrapping text takes the last column's place, and the one-line
        // comment stays disabled.
        TReportLabel* text = i == N - 1 && WholeComment ? WholeComment : Texts[i];
        for (TReportLabel* c : {Headers[i], text}) {
            c->SetEnabled(true);
            // Auto size must be off before the width is set, or a later caption or field value
            // could resize the label and break the column.
            c->SetAutoSize(false);
            c->SetLeft(x);
            c->SetWidth(Widths[i]);
        }
        text->SetTop(TextTop);
        // The comment is widened but never narrowed, and its heading keeps the measured width. In
        // a band 700 wide with a gap of 1, a comment at 600 that measured 40 becomes 99 wide.
        if (i == N - 1 && text->Left() + text->Width() < BandWidth - RightGap)
            text->SetWidth(BandWidth - RightGap - text->Left());
        x += Widths[i] + 4;
    }
}

}  // namespace

// Sets up the bands and labels without any data. Tables, fonts, text positions and most heights
// depend on the window and are filled in by PrintBtnClick and the LayOut methods.
TVolSummaryPrintForm::TVolSummaryPrintForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("VolSummaryPrintForm");
    Report = NewComponent<TReport>(this);
    Report->SetName("Report");
    Report->Page().SetPaperSize(ppLetter);
    Report->Page().SetOrientation(poLandscape);
    Report->Page().SetMargins(10);
    Report->Options = FirstPageHeader | LastPageFooter;
    Report->PrintIfEmpty = true;
    // The counter is reset at the start of a run and raised at each page, so a further run of the
    // same report numbers from 1 again.
    Report->BeforePrint = [this](TReport*, bool&) { ReportBeforePrint(); };
    Report->OnStartPage = [this](TReport*) { ReportStartPage(); };
    auto band = [this](const char* Name, TReportBandType Type) {
        auto* b = NewComponent<TReportBand>(this, Type);
        b->SetName(Name);
        b->SetReport(Report);
        return b;
    };
    PageHeaderBand = band("PageHeaderBand", rbPageHeader);
    DetailBand = band("DetailBand", rbDetail);
    DetailBand->Frame.SetAll(true);
    GroupHeaderBand = band("GroupHeaderBand", rbGroupHeader);
    SubDetailBand = NewComponent<TSubDetailBand>(this);
    SubDetailBand->SetName("SubDetailBand");
    SubDetailBand->SetReport(Report);
    // A volume without entries still gets its file headings, because the group header is tied to
    // this band.
    SubDetailBand->PrintIfEmpty = true;
    GroupFooterBand1 = band("GroupFooterBand1", rbGroupFooter);
    // Leaves a blank strip between a volume's last entry and the next volume.
    GroupFooterBand1->SetHeight(12);
    // Linking the two bands here makes them print around each volume's entries.
    SubDetailBand->HeaderBand = GroupHeaderBand;
    SubDetailBand->FooterBand = GroupFooterBand1;
    SummaryBand = band("SummaryBand", rbSummary);
    SummaryBand->Frame.SetAll(true);
    SummaryBand->Frame.Width = 2;

    // Red sits in the low byte of a TColor, so 0x000080 is a dark red and not a dark blue.
    const TColor maroon = TColor(0x000080);
    Title = VolPrinted<TReportLabel>(*this, *PageHeaderBand, "Title", "", fsBold, 12);
    Title->SetAlignment(taCenter);
    PageItem = VolPrinted<TReportLabel>(*this, *PageHeaderBand, "PageItem", "Page", fsBold, 12);
    PageNumLabel = VolPrinted<TReportLabel>(*this, *PageHeaderBand, "PageNumLabel", "1", fsBold, 12);
    PageNumLabel->SetAlignment(taRightJustify);
    for (TReportLabel* l : {Title, PageItem, PageNumLabel}) l->Font().Color = maroon;
    PageHeaderBand->SetHeight(PageNumLabel->Height() + 8);
    // The ruler sits on a band like the labels it measures for, and stays disabled so that it
    // never prints.
    TestLabel = VolPrinted<TReportLabel>(*this, *PageHeaderBand, "TestLabel", "");
    TestLabel->SetEnabled(false);

    // Headings and values share the detail band, so the volume headings are repeated with every
    // volume.
    VolPrintedColumns(*this, *DetailBand, *DetailBand, kVolPrintedVolume, "Volume", VolumeHeaders,
                      VolumeTexts);
    VolumeComment2 = VolWholeComment(*this, *DetailBand, "VolumeComment2");
    // Here the headings go on the group header and the texts on the sub-detail band, so the
    // headings print once above a volume's entries and not with each entry.
    VolPrintedColumns(*this, *GroupHeaderBand, *SubDetailBand, kVolPrintedFile, "File", FileHeaders,
                      FileTexts);
    FileComment2 = VolWholeComment(*this, *SubDetailBand, "FileComment2");

    // Boxes start at 8, are 150 wide and step by 154, which leaves 4 between them.
    Totals = NewPrintedCatalogTotals(*this, *SummaryBand, 8, 150, 154);
    SummaryBand->SetHeight(74);
}

void TVolSummaryPrintForm::ReportBeforePrint() {
    FPageCounter = 0;
}

// Raises the counter before showing it, so the first page reads 1.
void TVolSummaryPrintForm::ReportStartPage() {
    ++FPageCounter;
    PageNumLabel->SetCaption(std::to_string(FPageCounter));
}

namespace {

// Widens Widths to the texts RowTexts gives for every record of Table, measured by Measure, under
// the cancellable progress window Caption while Window is disabled; columns in Skip keep their
// width. Table is closed again. False when the user cancelled.
template <size_t N, class TRowTexts>
bool VolMeasurePrinted(TForm& Window, const char* Caption, dbsql::TDbTable& Table, TReportLabel& Measure,
                       std::array<int, N>& Widths, const std::array<bool, N>& Skip, TRowTexts&& RowTexts) {
    // Window owns the progress form, which is then one of its components while the walk runs.
    auto* progress = TCustomForm::Create<catalog::TProgressForm>(&Window);
    progress->ShowForm(Caption, true);
    // ProcessMessages below lets the user's clicks through, so the window is disabled to keep a
    // second Print from starting in the middle of the walk.
    Window.SetEnabled(false);
    // Shared by the normal and the failing path, so the table is closed and the window enabled
    // again either way.
    auto finish = [&] {
        Table.Close();
        Window.SetEnabled(true);
        progress->HideForm();
        progress->Free();
    };
    bool cancelled = false;
    try {
        Table.Open();
        const int count = Table.RecordCount();
        int done = 0;
        // The assignment inside the condition remembers a cancel as well as ending the loop. At
        // the end of the table it is not evaluated, which is why the flag is read once more after
        // the loop.
        for (Table.First(); !Table.Eof() && !(cancelled = progress->CancelPressed); Table.Next()) {
            const std::array<std::string, N> texts = RowTexts(Table);
            for (size_t i = 0; i < N; ++i)
                if (!Skip[i]) Widths[i] = std::max(Widths[i], VolTextWidth(Measure, texts[i]));
            ++done;
            // Three records give 33, 66 and 100. A count of zero or less shows 100 and avoids the
            // division.
            progress->ProgressBar->SetProgress(count > 0 ? int(double(done) / count * 100) : 100);
            // Gives the progress window the chance to redraw and to receive a click on Cancel.
            Application->ProcessMessages();
        }
        // Catches a cancel that arrived during the last record, when the loop had already stopped
        // on Eof.
        cancelled = cancelled || progress->CancelPressed;
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return !cancelled;
}

// The headings' widths in the measuring label's font; the comment, in full-comment mode, starts at
// the width of its whole-comment text.
template <size_t N>
std::array<int, N> VolHeadingWidths(TReportLabel& Measure, const std::array<TReportLabel*, N>& Headers,
                                    TReportDBText* WholeComment) {
    std::array<int, N> widths{};
    // Starting from the heading means a column is never narrower than its title, even when the
    // table is empty.
    for (size_t i = 0; i < N; ++i) widths[i] = VolTextWidth(Measure, Headers[i]->Caption());
    if (WholeComment) widths[N - 1] = WholeComment->Width();
    return widths;
}

}  // namespace

bool TVolSummaryFileContentsScreenForm::LayOutVolumeBand(TVolSummaryPrintForm& P, bool FullComment) {
    // The font has to be in place before VolHeadingWidths, as the headings are measured with this
    // label too.
    P.TestLabel->Font() = SummaryGrid->Font();
    std::array<int, kVolColumns> widths =
        VolHeadingWidths(*P.TestLabel, P.VolumeHeaders, FullComment ? P.VolumeComment2 : nullptr);
    std::array<bool, kVolColumns> skip{};
    skip[2] = true;  // the drive keeps its heading's width
    // A whole comment wraps inside its fixed width, so measuring its text would only widen the
    // column for nothing.
    skip[kVolComment] = FullComment;
    if (!VolMeasurePrinted(*this, "Calculating Column Widths For Summary Items In This Printed Report",
                           *SummaryTable2, *P.TestLabel, widths, skip, [](TDataSet& V) {
                               // The screen's texts are the starting point. The entries replaced
                               // below are those the report formats itself or reads from another
                               // field, so that the measured text is the one that prints.
                               TVolTexts texts = VolumeTexts(V);
                               for (int i : {6, 7, 8, 9})
                                   texts[size_t(i)] = FormatFloat(
                                       kVolPrintedSize, V.FieldByName(kVolPrintedVolume[i].Field)->AsFloat());
                               texts[10] = FormatFloat("##0.00%", V.FieldByName("SlackSpace")->AsFloat());
                               texts[kVolComment] = V.FieldByName("CommentStr")->AsString();
                               return texts;
                           })) {
        P.Cancelled = true;
        return false;
    }
    // Every column outside skip was measured, chosen or not; the menu's check marks matter only
    // from here on.
    std::array<bool, kVolColumns> chosen{};
    for (size_t i = 0; i < kVolColumns; ++i) chosen[i] = SummaryItems[i]->Checked;
    for (TReportLabel* h : P.VolumeHeaders) h->SetTop(4);
    // With a text height of 16, headings run from 4 to 20 and values from 24 to 40, inside the
    // band height of 2 * 16 + 12 = 44 set by PrintBtnClick.
    VolPlaceColumns(widths, chosen, P.VolumeHeaders, P.VolumeTexts, FullComment ? P.VolumeComment2 : nullptr,
                    2, P.TestLabel->Height() + 8, P.DetailBand->Width(), 1);
    return true;
}

bool TVolSummaryFileContentsScreenForm::LayOutFileBands(TVolSummaryPrintForm& P, bool FullComment) {
    // Replaces the volume grid's font left in the ruler by LayOutVolumeBand.
    P.TestLabel->Font() = FileGrid->Font();
    std::array<int, kEntryColumns> widths =
        VolHeadingWidths(*P.TestLabel, P.FileHeaders, FullComment ? P.FileComment2 : nullptr);
    std::array<bool, kEntryColumns> skip{};
    skip[kEntryComment] = FullComment;
    if (!VolMeasurePrinted(*this, "Calculating Column Widths For File Items In This Printed Report",
                           *FileTable2, *P.TestLabel, widths, skip, [](TDataSet& E) {
                               TEntryTexts texts = EntryTexts(E);
                               // The attribute and the comment are measured from the very fields
                               // the printed columns read, in place of the screen's texts.
                               texts[7] = E.FieldByName("AttributeStr")->AsString();
                               texts[kEntryComment] = E.FieldByName("CommentStr")->AsString();
                               return texts;
                           })) {
        P.Cancelled = true;
        return false;
    }
    std::array<bool, kEntryColumns> chosen{};
    for (size_t i = 0; i < kEntryColumns; ++i) chosen[i] = FileItems[i]->Checked;
    // Entry texts start at the top of their band with no space above, so that entries follow each
    // other closely.
    VolPlaceColumns(widths, chosen, P.FileHeaders, P.FileTexts, FullComment ? P.FileComment2 : nullptr, 1, 0,
                    P.SubDetailBand->Width(), 0);
    // Headings lie on their own band, fileHeight + 13 high: at a text height of 16 they fill 4 to
    // 20 of 29 units.
    for (TReportLabel* h : P.FileHeaders) h->SetTop(4);
    return true;
}

// Closes the two tables the report walks, the entries before the volumes they follow. Called after
// a finished print and after an exception.
void TVolSummaryFileContentsScreenForm::EndPrintWalk() {
    FileTable3->Close();
    SummaryTable2->Close();
}

void TVolSummaryFileContentsScreenForm::PrintBtnClick() {
    // The report's page is landscape unless the user chooses portrait.
    TPrintedReportChoices choices;
    // Set before the dialog opens, so that it starts from landscape.
    choices.Portrait = false;
    // Nothing has been created yet, so a cancelled dialog or a closed summary table can return
    // without cleaning up.
    if (!AskPrintedReportChoices(choices, true) || !SummaryTable->Active()) return;
    const bool fullComment = choices.MultiLine;

    // Application owns the form, so it would outlive this call unless each way out frees it.
    auto* p = TCustomForm::Create<TVolSummaryPrintForm>(Application);
    try {
        p->Report->PrinterIndex = Printer().PrinterIndex();
        // The orientation must be settled before the layout, which fits the comment columns and
        // the page header to the band widths.
        p->Report->Page().SetOrientation(choices.Portrait ? poPortrait : poLandscape);
        p->Title->SetCaption(Caption());
        p->Report->ReportTitle = Caption();
        // The report walks tables of its own, so the record selected in the window's SummaryTable
        // does not move.
        p->Report->SetDataSet(SummaryTable2);
        p->SubDetailBand->SetDataSet(FileTable3);

        // The volume band in the volume grid's font: a heading row over a value row.
        const TFont& volumeFont = SummaryGrid->Font();
        p->DetailBand->Font() = volumeFont;
        p->TestLabel->Font() = volumeFont;
        // A capital and a letter with a descender give the ruler the height of a text row.
        p->TestLabel->SetCaption("Mg");
        // Kept in a variable because the ruler is given another font and other captions later on.
        const int volumeHeight = p->TestLabel->Height();
        p->DetailBand->SetHeight(2 * volumeHeight + 12);
        for (TReportDBText* t : p->VolumeTexts) t->SetDataSet(SummaryTable2);
        p->VolumeComment2->SetDataSet(SummaryTable2);
        for (TReportLabel* l : p->VolumeHeaders) l->Font() = volumeFont;
        for (TReportLabel* l : p->VolumeTexts) l->Font() = volumeFont;
        p->VolumeComment2->Font() = volumeFont;
        for (TReportLabel* l : p->VolumeTexts) l->SetHeight(volumeHeight);
        p->VolumeComment2->SetHeight(volumeHeight);

        // The file bands in the file grid's font.
        const TFont& fileFont = FileGrid->Font();
        p->SubDetailBand->Font() = fileFont;
        // The caption is still "Mg", so the new font alone decides the height read next.
        p->TestLabel->Font() = fileFont;
        const int fileHeight = p->TestLabel->Height();
        p->SubDetailBand->SetHeight(fileHeight);
        for (TReportDBText* t : p->FileTexts) t->SetDataSet(FileTable3);
        p->FileComment2->SetDataSet(FileTable3);
        for (TReportLabel* l : p->FileHeaders) l->Font() = fileFont;
        for (TReportLabel* l : p->FileTexts) l->Font() = fileFont;
        p->FileComment2->Font() = fileFont;
        for (TReportLabel* l : p->FileTexts) l->SetHeight(fileHeight);
        p->FileComment2->SetHeight(fileHeight);
        p->GroupHeaderBand->SetHeight(fileHeight + 13);

        // A cancel during the volumes skips the file pass. Each pass closes its own table, so only
        // the form is left to free.
        if (!LayOutVolumeBand(*p, fullComment) || !LayOutFileBands(*p, fullComment)) {
            p->Free();
            return;
        }

        const int right = p->PageHeaderBand->Width();
        // The number's label is as wide as a four-digit number, its text at the right edge.
        p->PageNumLabel->SetCaption("9999");
        const int numberWidth = p->PageNumLabel->Width();
        p->PageNumLabel->SetAutoSize(false);
        p->PageNumLabel->SetBounds(right - numberWidth, 2, numberWidth, p->PageNumLabel->Height());
        // The header is filled from the right. In a band 700 wide with a number of 36 and a "Page"
        // of 34, the number starts at 664, the word at 627, and the title is centred over 0 to
        // 624.
        p->PageItem->SetLeft(p->PageNumLabel->Left() - 3 - p->PageItem->Width());
        p->PageItem->SetTop(2);
        p->Title->SetAutoSize(false);
        p->Title->SetBounds(0, 2, p->PageItem->Left() - 3, p->PageItem->Height());

        // The totals come from the window's own figures and are not added up while printing.
        p->Totals.Show(DiskCount, FileTotal, SizeTotal, UsedTotal, FreeTotal, SlackTotal);
        // Makes each volume's block start on a new page when the user asked for it.
        p->DetailBand->ForceNewPage = choices.NewPage;
        p->SummaryBand->SetEnabled(ShowTotals1->Checked);

        // The entries follow their volume through the master link as the report walks.
        SummaryTable2->Open();
        FileTable3->Open();
        if (choices.Preview)
            p->Report->Preview();
        else
            p->Report->Print();
    } catch (...) {
        // Reached from the layout as well as from the print, so the tables may not have been
        // opened yet. The exception goes on to the caller once the form is freed.
        EndPrintWalk();
        p->Free();
        throw;
    }
    // The tables are closed before the form goes, while the report and its texts that refer to
    // them still exist.
    EndPrintWalk();
    p->Free();
}

}  // namespace reports
