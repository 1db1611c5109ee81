// The file report's Print button: the printer dialog, the column layout measured in the printer
// font, and the banded report printed or previewed.

#include "reports/filereport/FileReportPrinter.h"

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

// One printed column: the names of its heading and text controls, the heading's wording, the
// dataset field it shows, and the alignment heading and text share. TextName and Field are
// separate because some differ: the control Attribute reads AttributeStr, and Comment1 reads
// CommentStr.
struct TPrintedItem {
    const char* HeaderName;
    const char* Heading;
    const char* TextName;
    const char* Field;
    TAlignment Align;
};

// Row order is a contract: the same index picks the entry in Headers, Texts, the measured widths,
// QueryRowTexts and ColumnPos. Moving a row here without moving the others would put values under
// the wrong heading.
constexpr TPrintedItem kPrintedItems[kColumnItems] = {
    {"FileNameHeader", "FileName", "FileName", "FileName", taLeftJustify},
    {"VolumeLabelHeader", "Volume Label", "VolumeLabel", "VolumeLabel", taLeftJustify},
    {"FolderNameHeader", "Folder Name", "FolderName", "FolderName", taLeftJustify},
    {"ArchiveIDHeader", "Archive ID", "ArchiveID", "ArchiveID", taLeftJustify},
    {"FileSizeHeader", "File Size", "FileSize", "FileSize", taRightJustify},
    {"DateModifiedHeader", "Date Modified", "DateModified", "DateModified", taCenter},
    {"TimeModifiedHeader", "Time Modified", "TimeModified", "TimeModified", taCenter},
    {"AttributeHeader", "Attribute", "Attribute", "AttributeStr", taCenter},
    {"CategoryCodeHeader", "Category Code", "CategoryCode", "CategoryCode", taLeftJustify},
    {"CategoryHeader", "Category", "Category", "CategoryDescription", taLeftJustify},
    {"CommentHeader", "Comment", "Comment1", "CommentStr", taLeftJustify},
};
// The commas group thousands and the final 0 forces a digit, so 5000000000 prints as 5,000,000,000
// and an empty file as 0.
constexpr const char* kPrintedSizeFormat = "###,###,###,###,##0";
constexpr const char* kPrintedCountFormat = "#,###,###,##0";

}  // namespace

// Builds every possible column up front, heading in the page header band and text in the detail
// band, all disabled. A column therefore stays off the paper until it is enabled for a particular
// report.
TFileReportPrinterForm::TFileReportPrinterForm(TComponent* AOwner)
    : TPrintedReportForm(AOwner, "FileReportPrinterForm") {
    HeaderUnderline = NewComponent<TReportShape>(this);
    HeaderUnderline->SetName("HeaderUnderline");
    HeaderUnderline->SetParent(PageHeaderBand);
    HeaderUnderline->Shape = qrsHorLine;
    HeaderUnderline->SetHeight(1);
    for (int i = 0; i < kColumnItems; ++i) {
        const TPrintedItem& item = kPrintedItems[i];
        Headers[size_t(i)] =
            NewPrintedControl<TReportLabel>(*this, *PageHeaderBand, item.HeaderName, item.Heading);
        Headers[size_t(i)]->SetTop(30);
        Headers[size_t(i)]->SetAlignment(item.Align);
        Headers[size_t(i)]->SetEnabled(false);
        auto* text = NewPrintedControl<TReportDBText>(*this, *DetailBand, item.TextName, "");
        text->DataField = item.Field;
        text->SetAlignment(item.Align);
        text->SetEnabled(false);
        // Index 4 is the FileSize row of kPrintedItems, so this test must follow that row if the
        // table changes.
        if (i == 4) text->Mask = kPrintedSizeFormat;
        Texts[size_t(i)] = text;
    }
    // The wrapping alternative to Comment1 for multi-line reports. It reads Comment instead of
    // CommentStr, and stretches downwards as the text wraps.
    Comment2 = NewPrintedControl<TReportDBText>(*this, *DetailBand, "Comment2", "");
    Comment2->DataField = "Comment";
    Comment2->SetWordWrap(true);
    Comment2->SetAutoStretch(true);
    Comment2->SetEnabled(false);

    NewPrintedControl<TReportLabel>(*this, *SummaryBand, "ReportTotalsLabel", "Report Totals", fsBold)
        ->SetTop(4);
    int x = 0;
    FilesOnDisk = NewTotalBox(x, "FilesOnDiskHead", "Files On Disk", fsItalic, "FilesOnDisk");
    BytesOnDisk = NewTotalBox(x, "BytesOnDiskHead", "Bytes On Disk:", 0, "BytesOnDisk");
    FilesInArcs = NewTotalBox(x, "FilesInArcsHead", "Files In Archives", fsItalic, "FilesInArcs");
    BytesInArcs = NewTotalBox(x, "BytesInArcsHead", "Bytes In Archives", 0, "BytesInArcs");
    SummaryBand->SetHeight(64);
}

// Measures headings and rows in the printer font, then places the columns. Returns false, with
// nothing placed, when the row walk is cancelled.
bool TFileReportScreenForm::LayOutPrintedColumns(TFileReportPrinterForm& P, bool MultiLine) {
    constexpr size_t kComment = kColumnItems - 1;
    std::array<int, kColumnItems> widths{}, values{};
    MeasurePrintedHeadings(P.Headers, widths);
    // A wrapped comment keeps the fixed width of Comment2, so the row walk below skips measuring
    // it.
    if (MultiLine) widths[kComment] = P.Comment2->Width();
    const bool measured =
        WalkPrintedRows(*this, *Query, "Calculating Column Widths For This Printed Report", [&] {
            const auto texts = QueryRowTexts();
            for (size_t i = 0; i < kColumnItems; ++i)
                if (i != kComment || !MultiLine) {
                    // widths already holds the heading's width, while values starts at zero and
                    // covers the row texts alone, so the layout can tell a wide heading from wide
                    // data.
                    MeasurePrintedText(*P.TestLabel, texts[i], widths[i]);
                    MeasurePrintedText(*P.TestLabel, texts[i], values[i]);
                }
        });
    if (!measured) return false;
    // ColumnPos gives each item's place, 0 meaning hidden: {1, 2, 0, 0, 3, ...} prints FileName,
    // Volume Label and File Size. Only its first kColumnItems entries are printed columns.
    LayOutPrintedPage(P, std::span(ColumnPos).first<kColumnItems>(), P.Headers, P.Texts, widths, kComment,
                      MultiLine ? P.Comment2 : nullptr, values);
    return true;
}

void TFileReportScreenForm::PrintBtnClick() {
    TPrintedReportChoices choices;
    if (!AskPrintedReportChoices(choices)) return;

    auto* p = TCustomForm::Create<TFileReportPrinterForm>(Application);
    try {
        p->StartPrintedReport(choices, Caption(), *Query, FileReportGrid->Font(), p->Headers, p->Texts,
                              *p->Comment2);
        // Headings sit 30 down, leaving 3 for the rule: a heading 16 high gives a band of 49 and a
        // rule at 46, right under it.
        p->PageHeaderBand->SetHeight(p->Headers[0]->Height() + 33);

        if (!LayOutPrintedColumns(*p, choices.MultiLine)) {
            // Application owns the form, so each way out of this method has to free it, or it
            // would linger until the program ends.
            p->Free();
            return;
        }
        // The rule under the headings spans the band, whose width the layout may have turned.
        p->HeaderUnderline->SetBounds(0, p->PageHeaderBand->Height() - 3, p->PageHeaderBand->Width(), 1);
        p->PlacePageHeading();

        p->FilesOnDisk->SetCaption(FormatFloat(kPrintedCountFormat, double(FilesOnDiskTotal)));
        p->BytesOnDisk->SetCaption(FormatFloat(kPrintedSizeFormat, double(BytesOnDiskTotal)));
        p->FilesInArcs->SetCaption(FormatFloat(kPrintedCountFormat, double(FilesInArchivesTotal)));
        p->BytesInArcs->SetCaption(FormatFloat(kPrintedSizeFormat, double(BytesInArchivesTotal)));
        p->SummaryBand->SetEnabled(ShowTotals->Checked());

        // Printing moves the query the grid also shows, so the user's row is marked first and
        // restored afterwards.
        const TBookmark mark = Query->GetBookmark();
        p->PrintOrPreview(choices.Preview);
        Query->GotoBookmark(mark);
    } catch (...) {
        p->Free();
        throw;
    }
    p->Free();
}

}  // namespace reports
