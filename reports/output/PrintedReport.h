#pragma once
// What the printed reports share: a form holding a banded report on letter paper with a page
// heading (the title, "Page" and the page number) and a hidden label that measures texts; the
// printer dialog's choices; and the column layout measured in the printed font.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "framework/reports/Reports.h"
#include "framework/ui/Forms.h"

namespace framework {
class TDataSet;
}

namespace reports {

// A control of a printed report on Band, named Name (unnamed when nullptr), in the band's font
// with Style, FontName and Size (when given) before Caption is measured.
template <class T>
T* NewPrintedControl(framework::TComponent& Owner, framework::TWinControl& Band, const char* Name,
                     const std::string& Caption, framework::TFontStyles Style = 0,
                     const char* FontName = nullptr, int Size = 0) {
    auto* c = framework::NewComponent<T>(&Owner);
    if (Name) c->SetName(Name);
    c->SetParent(&Band);
    if (FontName) c->Font().Name = FontName;
    if (Size) c->Font().SetSize(Size);
    c->Font().Style = Style;
    c->SetCaption(Caption);
    return c;
}

// The catalog's totals at the end of a printed summary: "Report Totals" in bold at (Left, 4) and
// six boxes in a row from Left, BoxWidth wide and Step apart, each an italic heading over its bold,
// centred value (all in Arial 10); the values are the labels named TotDisks, TotFiles, TotSpace,
// TotUsed, TotFree and Slack.
struct TPrintedCatalogTotals {
    framework::TReportLabel *Disks = nullptr, *Files = nullptr, *Space = nullptr, *Used = nullptr,
                            *Free = nullptr, *Slack = nullptr;
    // Puts the figures in the boxes: the counts as "#,###,###,##0", the sizes as
    // "###,###,###,###,##0" and the slack percentage as "##0.00".
    void Show(int32_t DiskCount, int64_t FileCount, int64_t SpaceTotal, int64_t UsedTotal, int64_t FreeTotal,
              long double SlackTotal);
};
TPrintedCatalogTotals NewPrintedCatalogTotals(framework::TComponent& Owner, framework::TWinControl& Band,
                                              int Left, int BoxWidth, int Step);

// What the printer dialog was answered with.
struct TPrintedReportChoices {
    bool Portrait = true;
    bool MultiLine = false;
    bool Preview = false;
    bool NewPage = false;
};
// Shows the printer dialog and reads its answers into Choices; false when it was cancelled. The
// dialog starts from the report's own orientation (Choices.Portrait) whatever was chosen for the
// last printed report; its other choices are remembered. Without NewPage the dialog is shorter
// and hides "Start Each Disk Listing On A New Page".
bool AskPrintedReportChoices(TPrintedReportChoices& Choices, bool NewPage = false);

class TPrintedReportForm : public framework::TForm {
public:
    framework::TReport* Report;
    framework::TReportBand* PageHeaderBand;
    framework::TReportBand* DetailBand;
    framework::TReportBand* SummaryBand;
    framework::TReportLabel* Title;
    framework::TReportLabel* PageItem;
    framework::TReportLabel* PageNumLabel;
    framework::TReportLabel* TestLabel;

    void ReportBeforePrint();
    void ReportStartPage();

    // Sets the report up for Choices' orientation on the chosen printer, titled Caption, over
    // Rows; the printed lines take Font: the measuring label, the detail band, its texts, Comment
    // (the wrapped comment) and the column headings, each text one line of Font high.
    void StartPrintedReport(const TPrintedReportChoices& Choices, const std::string& Caption,
                            framework::TDataSet& Rows, const framework::TFont& Font,
                            std::span<framework::TReportLabel* const> Headers,
                            std::span<framework::TReportDBText* const> Texts,
                            framework::TReportDBText& Comment);
    // The page heading's top line: "Page" and its number at the right edge, the title centred in
    // the rest.
    void PlacePageHeading();
    // Prints the report, or shows it on screen first.
    void PrintOrPreview(bool Preview);

protected:
    // The form Name with its report and its page header, detail and summary bands; the page
    // heading's labels are bold, in HeadingFont and HeadingSize when given (the measuring label
    // in HeadingFont too).
    TPrintedReportForm(framework::TComponent* AOwner, const char* Name, const char* HeadingFont = nullptr,
                       int HeadingSize = 0);
    framework::TReportBand* NewBand(const char* Name, framework::TReportBandType Type);
    // A total of the summary band in the next box from X (150 wide, 160 apart): its heading
    // HeadName in HeadStyle above its bold, centred value Name, which is returned.
    framework::TReportLabel* NewTotalBox(int& X, const char* HeadName, const char* Heading,
                                         framework::TFontStyles HeadStyle, const char* Name);

private:
    int FPageCounter = 0;
};

// Widens each width to its heading's first width and to its width in the font it prints in.
void MeasurePrintedHeadings(std::span<framework::TReportLabel* const> Headers, std::span<int> Widths);
// Widens Width to Text's width in Test's font as the page prints it: pages keep text as outlines at
// their true widths, which the screen's whole-pixel font can measure narrower.
void MeasurePrintedText(framework::TReportLabel& Test, const std::string& Text, int& Width);
// The width the columns of Positions take laid out as PlacePrintedColumns lays them.
int PrintedColumnsWidth(std::span<const uint8_t> Positions, std::span<const int> Widths);
// When the columns (Needed wide) do not fit across a portrait page, asks whether to print in
// landscape instead; on Yes the page turns and the bands take its width. True when it turned.
bool OfferLandscape(TPrintedReportForm& Report, int Needed);

// Walks Rows from its first record under the cancellable progress window Caption, with Window
// disabled and Rows' controls held, calling MeasureRow on each record; false when cancelled. Rows'
// record and controls and Window come back and the progress window goes, also when MeasureRow
// throws.
bool WalkPrintedRows(framework::TCustomForm& Window, framework::TDataSet& Rows, const std::string& Caption,
                     const std::function<void()>& MeasureRow);

// Lays the columns out from the left in the order of Positions (1 first; 0 leaves a column out),
// each heading and text enabled, Widths[i] wide and 4 apart; Wrapped (when given) prints column
// Comment instead of its text. When the last one placed is column Comment, its text reaches the
// band's right edge, BandWidth (a wrapped one also no further). Columns wider than the band leave
// nothing cut: they are narrowed, widest first, never below the widest word of their heading (whose
// lines the heading band grows for); a left-aligned text (name, label, comment) wraps onto further
// lines of its row, a figure keeps its widest value (ValueWidths[i], the values without the heading;
// Widths[i] when not given). False when even that leaves them wider than the band.
bool PlacePrintedColumns(std::span<const uint8_t> Positions,
                         std::span<framework::TReportLabel* const> Headers,
                         std::span<framework::TReportDBText* const> Texts, std::span<const int> Widths,
                         size_t Comment, framework::TReportDBText* Wrapped, int BandWidth,
                         std::span<const int> ValueWidths = {});

// The columns of a printed report on its page, nothing cut: wider than a portrait page, the user
// chooses landscape or narrowed, wrapping texts (PlacePrintedColumns); when even those do not fit,
// the user is told and the page turns to landscape.
void LayOutPrintedPage(TPrintedReportForm& Report, std::span<const uint8_t> Positions,
                       std::span<framework::TReportLabel* const> Headers,
                       std::span<framework::TReportDBText* const> Texts, std::span<const int> Widths,
                       size_t Comment, framework::TReportDBText* Wrapped, std::span<const int> ValueWidths);

}  // namespace reports
