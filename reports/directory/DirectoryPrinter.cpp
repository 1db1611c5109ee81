// The directory window's Print button: the printer dialog, the column layout measured in the
// printed font on the window's second cursor, and the banded report printed or previewed.

#include "reports/directory/DirectoryPrinter.h"

#include <algorithm>

#include "dbsql/components/DbTable.h"
#include "framework/core/SysUtils.h"
#include "framework/data/Fields.h"
#include "framework/dbctrls/DBGrids.h"
#include "framework/reports/Reports.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/Label.h"
#include "framework/stdctrls/Menus.h"
#include "reports/directory/ShowDirectoryForm.h"
#include "reports/output/ReportOutputForms.h"

namespace reports {

using namespace framework;

namespace {

// Builds and prints the paper form of the directory listing. PrintBtnClick asks for the choices,
// creates the form, gives it the grid's font, has LayOutPrintedColumns measure the rows and place
// the columns, fills in the captions and then prints or previews. The font has to come before the
// measuring, and the measuring before the printing. Both passes read ReportTable2, which is closed
// after each, so the table behind the grid keeps its row.
struct TDirPrintedColumn {
    const char* HeaderName;
    const char* TextName;
    const char* Field;
    TAlignment Align;
};
// The order is fixed: the index into this table is also the index into the headings, the widths,
// the row texts and the window's ColumnItems. The control name and the field differ for the
// attribute and the comment.
constexpr TDirPrintedColumn kDirPrintedColumns[kDirectoryColumns] = {
    {"FileNameHeader", "FileName", "FileName", taLeftJustify},
    {"FolderNameHeader", "FolderName", "FolderName", taLeftJustify},
    {"ArchiveIDHeader", "ArchiveID", "ArchiveID", taLeftJustify},
    {"FileSizeHeader", "FileSize", "FileSize", taRightJustify},
    {"DateModifiedHeader", "DateModified", "DateModified", taCenter},
    {"TimeModifiedHeader", "TimeModified", "TimeModified", taCenter},
    {"AttributeHeader", "Attribute", "AttributeStr", taCenter},
    {"FCommentHeader", "FComment1", "CommentStr", taLeftJustify},
};
// The closing 0 keeps one digit, so a file of size zero prints as 0; 1234567 prints as 1,234,567.
constexpr const char* kDirPrintedSizeFormat = "###,###,###,###,##0";
// With the gap of 6, the six figures start at 0, 116, 232 and so on to 580, and the last ends at
// 690.
constexpr int kDirFigureWidth = 110;

}  // namespace

// Creates the controls with the column headings and texts switched off; the layout switches on
// those it places. The captions of the volume figures stay empty until PrintBtnClick sets them.
TPrintDirectoryForm::TPrintDirectoryForm(TComponent* AOwner)
    : TPrintedReportForm(AOwner, "PrintDirectoryForm") {
    PageFooterBand = NewBand("PageFooterBand", rbPageFooter);
    struct TFigure {
        const char* Heading;
        const char* Name;
        // Address of the form's member, so that one loop can create the label and store it there.
        TReportLabel** Label;
    };
    const TFigure figures[] = {
        {"Volume Label", "VLabel", &VLabel},
        {"Disk Size", "DSize", &DSize},
        {"Space Used", "DUsed", &DUsed},
        {"Free Space", "DFree", &DFree},
        {"Files On Disk", "FilesOnDiskS", &FilesOnDiskS},
        {"Files In Archives", "FilesInArcsS", &FilesInArcsS},
    };
    int x = 0;
    for (const TFigure& f : figures) {
        auto* head = NewPrintedControl<TReportLabel>(*this, *PageHeaderBand, nullptr, f.Heading, fsItalic);
        head->SetAutoSize(false);
        head->SetAlignment(taCenter);
        head->SetBounds(x, 24, kDirFigureWidth, 16);
        auto* value = NewPrintedControl<TReportLabel>(*this, *PageHeaderBand, f.Name, "", fsBold);
        value->SetAutoSize(false);
        value->SetAlignment(taCenter);
        value->SetBounds(x, 40, kDirFigureWidth, 16);
        *f.Label = value;
        x += kDirFigureWidth + 6;
    }
    for (int i = 0; i < kDirectoryColumns; ++i) {
        const TDirPrintedColumn& c = kDirPrintedColumns[i];
        auto* header = NewPrintedControl<TReportLabel>(*this, *PageHeaderBand, c.HeaderName,
                                                       kDirectoryHeadings[size_t(i)]);
        header->Font().Style = fsBold;  // measured in the plain font, as the grid's font replaces it
        // The figures above end at 40 + 16 = 56. PrintBtnClick uses the same 64 for the band's
        // height, so the two must change together.
        header->SetTop(64);
        header->SetAlignment(c.Align);
        header->SetEnabled(false);
        Headers[size_t(i)] = header;
        auto* text = NewPrintedControl<TReportDBText>(*this, *DetailBand, c.TextName, "");
        text->DataField = c.Field;
        text->SetAlignment(c.Align);
        text->SetEnabled(false);
        if (i == 3) text->Mask = kDirPrintedSizeFormat;
        Texts[size_t(i)] = text;
    }
    // Shares the detail band with FComment1 but reads the whole comment and grows downwards. Its
    // width of 200 is the comment column's starting width in a multi-line layout.
    FComment2 = NewPrintedControl<TReportDBText>(*this, *DetailBand, "FComment2", "");
    FComment2->DataField = "Comment";
    FComment2->SetWordWrap(true);
    FComment2->SetAutoStretch(true);
    FComment2->SetWidth(200);
    FComment2->SetEnabled(false);

    NewPrintedControl<TReportLabel>(*this, *SummaryBand, "ReportTotalsLabel", "Report Totals", fsBold)
        ->SetTop(4);
    x = 0;
    FilesOnDisk = NewTotalBox(x, nullptr, "Files On Disk", fsItalic, "FilesOnDisk");
    BytesOnDisk = NewTotalBox(x, nullptr, "Bytes On Disk:", fsItalic, "BytesOnDisk");
    FilesInArcs = NewTotalBox(x, nullptr, "Files In Archives", fsItalic, "FilesInArcs");
    BytesInArcs = NewTotalBox(x, nullptr, "Bytes In Archives", fsItalic, "BytesInArcs");
    SummaryBand->SetHeight(64);

    FooterLabel = NewPrintedControl<TReportLabel>(*this, *PageFooterBand, "FooterLabel", PrintedFooter());
    FooterLabel->SetAutoSize(false);
    FooterLabel->SetAlignment(taCenter);
    FooterLabel->SetBounds(0, 4, PageFooterBand->Width(), 16);
    PageFooterBand->SetHeight(24);
}

// Finds the widest text of each column over all the rows, then places the checked columns on the
// page. Returns false when the walk was cancelled, with nothing placed. ReportTable2 is closed on
// every way out, so the caller must open it again to print.
bool TShowDirectoryForm::LayOutPrintedColumns(TPrintDirectoryForm& P, bool MultiLine) {
    // widths starts from the headings and takes in the row texts; values covers the row texts
    // alone.
    std::array<int, kDirectoryColumns> widths{}, values{};
    bool measured = false;
    try {
        // The database and table names can't be changed while the table is open.
        ReportTable2->Close();
        ReportTable2->SetDatabaseName(ReportTable->DatabaseName());
        ReportTable2->SetTableName(ReportTable->TableName());
        // The table belongs to the window, so a second print finds the fields already there.
        if (ReportTable2->Fields.Count() == 0) AddListingFields(*ReportTable2);
        ReportTable2->Open();
        MeasurePrintedHeadings(P.Headers, widths);
        // A wrapped comment needs no width of its own: the column keeps the control's width, and
        // the walk skips its texts.
        if (MultiLine) widths[kDirectoryCommentColumn] = P.FComment2->Width();
        measured = WalkPrintedRows(
            *this, *ReportTable2, "Calculating Column Widths For File Items In This Printed Report", [&] {
                const auto texts = RowTexts(*ReportTable2);
                for (int i = 0; i < kDirectoryColumns; ++i)
                    if (i != kDirectoryCommentColumn || !MultiLine) {
                        MeasurePrintedText(*P.TestLabel, texts[size_t(i)], widths[size_t(i)]);
                        MeasurePrintedText(*P.TestLabel, texts[size_t(i)], values[size_t(i)]);
                    }
            });
    } catch (...) {
        ReportTable2->Close();
        throw;
    }
    ReportTable2->Close();
    if (!measured) return false;
    // The checked columns in their fixed order.
    std::array<uint8_t, kDirectoryColumns> positions{};
    // 0 marks a hidden column and the shown ones count from 1. With columns 1 and 4 off, the
    // positions are 1, 0, 2, 3, 0, 4, 5, 6.
    uint8_t next = 0;
    for (size_t i = 0; i < kDirectoryColumns; ++i)
        if (ColumnItems[i]->Checked) positions[i] = ++next;
    LayOutPrintedPage(P, positions, P.Headers, P.Texts, widths, kDirectoryCommentColumn,
                      MultiLine ? P.FComment2 : nullptr, values);
    return true;
}

void TShowDirectoryForm::PrintBtnClick() {
    TPrintedReportChoices choices;
    if (!AskPrintedReportChoices(choices)) return;

    auto* p = TCustomForm::Create<TPrintDirectoryForm>(Application);
    try {
        p->StartPrintedReport(choices, Caption(), *ReportTable2, FileGrid->Font(), p->Headers, p->Texts,
                              *p->FComment2);
        // Comes after StartPrintedReport, because the heading's height depends on the font: a
        // heading 16 high gives a band of 84.
        p->PageHeaderBand->SetHeight(64 + p->Headers[0]->Height() + 4);

        if (!LayOutPrintedColumns(*p, choices.MultiLine)) {
            p->Free();
            return;
        }
        p->PlacePageHeading();
        // The constructor sized the label before the choices were applied, so it takes the band's
        // width again to stay centred.
        p->FooterLabel->SetWidth(p->PageFooterBand->Width());

        const TDirectoryVolumeTexts v = VolumeTexts();
        p->VLabel->SetCaption(v.VolumeLabel);
        p->DSize->SetCaption(v.DiskSize);
        p->DUsed->SetCaption(v.SpaceUsed);
        p->DFree->SetCaption(v.FreeSpace);
        p->FilesOnDiskS->SetCaption(v.FilesOnDisk);
        p->FilesInArcsS->SetCaption(v.FilesInArcs);
        // Copied from the window's own total labels, so paper and screen show the same texts.
        p->FilesOnDisk->SetCaption(Totals1[0]->Caption());
        p->BytesOnDisk->SetCaption(Totals1[1]->Caption());
        p->FilesInArcs->SetCaption(Totals1[2]->Caption());
        p->BytesInArcs->SetCaption(Totals1[3]->Caption());
        p->SummaryBand->SetEnabled(ShowTotals->Checked());

        // The layout left the table closed; opening it again starts the report at the first row.
        ReportTable2->Open();
        p->PrintOrPreview(choices.Preview);
        ReportTable2->Close();
    } catch (...) {
        ReportTable2->Close();
        p->Free();
        throw;
    }
    p->Free();
}

}  // namespace reports
