// The disk summary's Print button: the printer dialog, the column layout measured in the printer
// font, and the banded report printed or previewed.

#include "reports/summary/SummaryReportPrinter.h"

#include <algorithm>

#include "dbsql/components/DbQuery.h"
#include "framework/core/SysUtils.h"
#include "framework/data/Fields.h"
#include "framework/dbctrls/DBGrids.h"
#include "framework/reports/Reports.h"
#include "framework/stdctrls/CheckBox.h"
#include "reports/output/ReportOutputForms.h"

namespace reports {

using namespace framework;

namespace {

// One printed item: the names of its two controls, its heading, the query field it shows, and how
// the figure is aligned. A null Mask leaves the control's own formatting in place.
struct TSummaryPrintedItem {
    const char* HeaderName;
    const char* Heading;
    const char* TextName;
    const char* Field;
    TAlignment Align;
    const char* Mask;
};

// These masks serve the printed controls. The count mask is also used when file counts are
// measured, so the measured text has the printed form.
constexpr const char* kSummaryPrintedSize = "###,###,###,###,##0";
constexpr const char* kSummaryPrintedCount = "#,###,###,##0";

// The order is the item order: entry N - 1 is item N, and the same index is used for Headers,
// Texts, the measured widths and Spec.ColumnPos. Moving an entry would put a column's figures
// under another item's position.
constexpr TSummaryPrintedItem kSummaryPrintedItems[kSummaryItems] = {
    {"CatalogVolumeHeader", "Catalog Volume ID", "CatalogVolume", "CatalogVolumeLabel", taLeftJustify,
     nullptr},
    {"ActualVolumeHeader", "Actual Volume ID", "ActualVolume", "ActualVolumeLabel", taLeftJustify, nullptr},
    {"SerialNumberHeader", "Serial Number", "SerialNumber", "SerialNumberStr", taCenter, nullptr},
    {"DateFirstCatalogedHeader", "First Cataloged", "DateFirstCataloged", "DateFirstCataloged", taCenter,
     nullptr},
    {"DateLastCatalogedHeader", "Last Cataloged", "DateLastCataloged", "DateLastCataloged", taCenter,
     nullptr},
    {"DiskSizeHeader", "Disk Size", "DiskSize", "DiskSize", taRightJustify, kSummaryPrintedSize},
    {"ClusterSizeHeader", "Cluster Size", "ClusterSize", "DiskClusterSize", taRightJustify,
     kSummaryPrintedSize},
    {"SpaceUsedHeader", "Space Used", "SpaceUsed", "DiskUsed", taRightJustify, kSummaryPrintedSize},
    {"FreeSpaceHeader", "Free Space", "FreeSpace", "DiskFree", taRightJustify, kSummaryPrintedSize},
    {"SlackSpaceHeader", "Slack%", "SlackSpace", "SlackSpace", taRightJustify, "##0.00%"},
    {"FilesOnDiskHeader", "Files On Disk", "FilesOnDisk", "FilesOnDisk", taRightJustify,
     kSummaryPrintedCount},
    {"FilesInArcsHeader", "Files In Arcs", "FilesInArcs", "FilesInArchives", taRightJustify,
     kSummaryPrintedCount},
    {"CatalogedFromHeader", "Drv", "CatalogedFrom", "CatalogedFrom", taCenter, nullptr},
    {"CommentHeader", "Comment", "Comment1", "CommentStr", taLeftJustify, nullptr},
};

// Every control of the printed summary is in Arial.
template <class T>
T* SummaryPrinted(TComponent& Owner, TWinControl& Band, const char* Name, const std::string& Caption,
                  TFontStyles Style = 0, int Size = 0) {
    return NewPrintedControl<T>(Owner, Band, Name, Caption, Style, "Arial", Size);
}

}  // namespace

// Builds every control the report could need, with all fourteen columns disabled and unplaced.
// LayOutPrintedColumns later chooses, sizes and enables the shown ones, so the form cannot
// usefully print before that call.
TSummaryReportPrinterForm::TSummaryReportPrinterForm(TComponent* AOwner)
    : TPrintedReportForm(AOwner, "SummaryReportPrinterForm", "Arial", 12) {
    PageFooterBand = NewBand("PageFooterBand", rbPageFooter);
    HeaderUnderline = NewComponent<TReportShape>(this);
    HeaderUnderline->SetName("HeaderUnderline");
    HeaderUnderline->SetParent(PageHeaderBand);
    HeaderUnderline->Shape = qrsHorLine;
    HeaderUnderline->SetHeight(1);
    for (int i = 0; i < kSummaryItems; ++i) {
        const TSummaryPrintedItem& item = kSummaryPrintedItems[i];
        Headers[size_t(i)] =
            SummaryPrinted<TReportLabel>(*this, *PageHeaderBand, item.HeaderName, item.Heading);
        Headers[size_t(i)]->SetTop(30);
        // The two volume labels and the comment (indexes 0, 1 and 13) have left-aligned headings
        // over left-aligned text; the other headings are centred, even over right-aligned figures.
        Headers[size_t(i)]->SetAlignment(i < 2 || i == 13 ? taLeftJustify : taCenter);
        Headers[size_t(i)]->SetEnabled(false);
        auto* text = SummaryPrinted<TReportDBText>(*this, *DetailBand, item.TextName, "");
        text->DataField = item.Field;
        text->SetAlignment(item.Align);
        text->SetEnabled(false);
        if (item.Mask) text->Mask = item.Mask;
        Texts[size_t(i)] = text;
    }
    Comment2 = SummaryPrinted<TReportDBText>(*this, *DetailBand, "Comment2", "");
    Comment2->DataField = "Comment";
    // The whole memo wraps within a fixed width and grows downwards. AutoSize is off so that the
    // 240 set here holds, since the multi-line layout takes it as the comment column's width.
    Comment2->SetWordWrap(true);
    Comment2->SetAutoStretch(true);
    Comment2->SetEnabled(false);
    Comment2->SetAutoSize(false);
    Comment2->SetWidth(240);

    Totals = NewPrintedCatalogTotals(*this, *SummaryBand, 0, 112, 116);
    // The lowest totals boxes start at 50 and are 18 high, ending at 68, so 72 leaves four units
    // beneath them.
    SummaryBand->SetHeight(72);

    FooterLabel = SummaryPrinted<TReportLabel>(*this, *PageFooterBand, "FooterLabel", PrintedFooter());
    FooterLabel->SetAlignment(taCenter);
    PageFooterBand->SetHeight(20);
    PageFooterBand->BeforePrint = [this](TReportBand*, bool&) { PageFooterBandBeforePrint(); };
}

// Runs before each footer is printed, because the band's width depends on the orientation, which
// is settled after the constructor. The label spans the whole band, so its centred text is centred
// on the page.
void TSummaryReportPrinterForm::PageFooterBandBeforePrint() {
    // Must precede SetBounds: a label that sizes itself to its caption would give up the full
    // width.
    FooterLabel->SetAutoSize(false);
    FooterLabel->SetBounds(0, PageFooterBand->Height() - FooterLabel->Height(), PageFooterBand->Width(),
                           FooterLabel->Height());
    FooterLabel->SetCaption(PrintedFooter());
}

// Measures headings and row texts in the printer font, then hands the widths to LayOutPrintedPage
// to place the columns. Returns false, with nothing laid out, when the user cancels the walk
// through the rows.
bool TSummaryReportScreenForm::LayOutPrintedColumns(TSummaryReportPrinterForm& P, bool MultiLine) {
    constexpr size_t kComment = kSummaryItems - 1;
    std::array<int, kSummaryItems> widths{}, values{};
    MeasurePrintedHeadings(P.Headers, widths);
    // The memo wraps, so its fixed width of 240 counts here and not the length of any comment
    // line.
    if (MultiLine) widths[kComment] = P.Comment2->Width();
    const bool measured =
        WalkPrintedRows(*this, *Query, "Calculating Column Widths For This Printed Report", [&] {
            auto texts = QueryRowTexts();
            // QueryRowTexts puts a fixed "999.99" here for the grid. The paper shows the real
            // figure with a percent sign, so that text is measured in its place.
            texts[9] = FormatFloat("##0.00%", Query->FieldByName("SlackSpace")->AsFloat());
            // Items 11 and 12 are the two file counts. They are formatted again with the printed
            // mask, whose digits go beyond the grid's.
            for (int item : {11, 12})
                texts[size_t(item - 1)] =
                    FormatFloat(kSummaryPrintedCount,
                                Query->FieldByName(kSummaryPrintedItems[item - 1].Field)->AsFloat());
            for (size_t i = 0; i < kSummaryItems; ++i)
                if (i != 12 && (i != kComment || !MultiLine)) {  // the drive keeps its heading's width
                    // Both arrays get the same text, but widths began at the headings' widths and
                    // values at zero. The layout thus knows what the figures need on their own,
                    // apart from their headings.
                    MeasurePrintedText(*P.TestLabel, texts[i], widths[i]);
                    MeasurePrintedText(*P.TestLabel, texts[i], values[i]);
                }
        });
    if (!measured) return false;
    LayOutPrintedPage(P, Spec.ColumnPos, P.Headers, P.Texts, widths, kComment,
                      MultiLine ? P.Comment2 : nullptr, values);
    return true;
}

void TSummaryReportScreenForm::PrintBtnClick() {
    TPrintedReportChoices choices;
    // A cancelled dialog ends here, before the printer form exists, so there is nothing to free.
    if (!AskPrintedReportChoices(choices)) return;

    auto* p = TCustomForm::Create<TSummaryReportPrinterForm>(Application);
    try {
        p->StartPrintedReport(choices, Caption(), *Query, SummaryReportGrid->Font(), p->Headers, p->Texts,
                              *p->Comment2);
        // The headings start at 30, so the band keeps three units below them for the rule. A
        // heading 18 high gives a band of 51 and a rule at 48, right under the heading.
        p->PageHeaderBand->SetHeight(p->Headers[0]->Height() + 33);

        if (!LayOutPrintedColumns(*p, choices.MultiLine)) {
            p->Free();
            return;
        }
        // The rule under the headings spans the band, whose width the layout may have turned.
        p->HeaderUnderline->SetBounds(0, p->PageHeaderBand->Height() - 3, p->PageHeaderBand->Width(), 1);
        p->PlacePageHeading();

        // The totals were added up while the report was built; they are not recomputed from the
        // printed rows.
        p->Totals.Show(DiskCount, FileTotal, SizeTotal, UsedTotal, FreeTotal, SlackTotal);
        p->SummaryBand->SetEnabled(ShowTotals->Checked());

        // Printing runs through the same query the grid shows, so the bookmark brings the user
        // back to the row they were on.
        const TBookmark mark = Query->GetBookmark();
        p->PrintOrPreview(choices.Preview);
        Query->GotoBookmark(mark);
    } catch (...) {
        // The form belongs to Application and would stay alive until the program ends, so it is
        // freed here before the exception goes on to the caller.
        p->Free();
        throw;
    }
    p->Free();
}

}  // namespace reports
