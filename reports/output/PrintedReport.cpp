/*
 * Builds the form behind a printed report and fits its columns to the page in the font they print
 * in. StartPrintedReport comes first, because it sets the orientation, band widths and fonts that
 * the measuring and layout functions read. WalkPrintedRows then visits the records so that a
 * callback can widen the column widths, for instance through MeasurePrintedText. LayOutPrintedPage
 * takes those widths, may turn the page, and leaves the placing to PlacePrintedColumns.
 * PlacePageHeading reads the header band's width, so it belongs after any turn of the page, and
 * PrintOrPreview comes last.
 */
#include "reports/output/PrintedReport.h"

#include <algorithm>

#include "catalog/ProgressForm.h"
#include "controls/kit/CoolGauge.h"
#include "framework/core/SysUtils.h"
#include "framework/data/DataSet.h"
#include "framework/print/Printers.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/RadioButton.h"
#include "reports/output/ReportOutputForms.h"

namespace reports {

using namespace framework;

// The order matters: NewBand attaches each band to Report, and the heading labels need
// PageHeaderBand as their parent. The report's events capture this form, which also owns the
// report.
TPrintedReportForm::TPrintedReportForm(TComponent* AOwner, const char* Name, const char* HeadingFont,
                                       int HeadingSize)
    : TForm(AOwner) {
    SetName(Name);
    Report = NewComponent<TReport>(this);
    Report->SetName("Report");
    Report->Page().SetPaperSize(ppLetter);
    Report->Page().SetMargins(9.906);
    Report->Page().Units = ruInches;
    Report->Options = FirstPageHeader | LastPageFooter;
    Report->PrintIfEmpty = true;
    Report->BeforePrint = [this](TReport*, bool&) { ReportBeforePrint(); };
    Report->OnStartPage = [this](TReport*) { ReportStartPage(); };
    PageHeaderBand = NewBand("PageHeaderBand", rbPageHeader);
    DetailBand = NewBand("DetailBand", rbDetail);
    SummaryBand = NewBand("SummaryBand", rbSummary);

    auto heading = [&](const char* LabelName, const char* Caption) {
        return NewPrintedControl<TReportLabel>(*this, *PageHeaderBand, LabelName, Caption, fsBold,
                                               HeadingFont, HeadingSize);
    };
    Title = heading("Title", "");
    Title->SetAlignment(taCenter);
    PageItem = heading("PageItem", "Page");
    PageNumLabel = heading("PageNumLabel", "1");
    TestLabel = NewPrintedControl<TReportLabel>(*this, *PageHeaderBand, "TestLabel", "", 0, HeadingFont);
    // Disabled because it serves for measuring and is not part of the printed heading.
    TestLabel->SetEnabled(false);
}

TReportBand* TPrintedReportForm::NewBand(const char* Name, TReportBandType Type) {
    auto* b = NewComponent<TReportBand>(this, Type);
    b->SetName(Name);
    b->SetReport(Report);
    return b;
}

// The box helper advances x by Step after each heading and value pair, so with Left 10 and Step
// 110 the boxes start at 10, 120, 230 and so on. Step must be at least BoxWidth or neighbouring
// boxes overlap.
TPrintedCatalogTotals NewPrintedCatalogTotals(TComponent& Owner, TWinControl& Band, int Left, int BoxWidth,
                                              int Step) {
    NewPrintedControl<TReportLabel>(Owner, Band, "ReportTotalsLabel", "Report Totals", fsBold, "Arial", 14)
        ->SetBounds(Left, 4, 200, 22);
    int x = Left;
    auto box = [&](const char* Heading, const char* Name) {
        auto* head = NewPrintedControl<TReportLabel>(Owner, Band, nullptr, Heading, fsItalic, "Arial", 10);
        head->SetAutoSize(false);
        head->SetAlignment(taCenter);
        head->SetBounds(x, 30, BoxWidth, 18);
        auto* value = NewPrintedControl<TReportLabel>(Owner, Band, Name, "", fsBold, "Arial", 10);
        // With a fixed size the value stays centred under its heading when Show later replaces the
        // empty caption.
        value->SetAutoSize(false);
        value->SetAlignment(taCenter);
        value->SetBounds(x, 50, BoxWidth, 18);
        x += Step;
        return value;
    };
    TPrintedCatalogTotals totals{};
    totals.Disks = box("Total Disks", "TotDisks");
    totals.Files = box("Total Files", "TotFiles");
    totals.Space = box("Total Space", "TotSpace");
    totals.Used = box("Total Used", "TotUsed");
    totals.Free = box("Total Free", "TotFree");
    totals.Slack = box("Slack %", "Slack");
    return totals;
}

// The labels must exist already, as NewPrintedCatalogTotals leaves them. The 64-bit totals pass
// through double, which is exact up to 2^53. The final 0 in each mask makes a zero total print as
// "0" instead of blank.
void TPrintedCatalogTotals::Show(int32_t DiskCount, int64_t FileCount, int64_t SpaceTotal, int64_t UsedTotal,
                                 int64_t FreeTotal, long double SlackTotal) {
    constexpr const char* count = "#,###,###,##0";
    constexpr const char* size = "###,###,###,###,##0";
    Disks->SetCaption(FormatFloat(count, DiskCount));
    Files->SetCaption(FormatFloat(count, double(FileCount)));
    Space->SetCaption(FormatFloat(size, double(SpaceTotal)));
    Used->SetCaption(FormatFloat(size, double(UsedTotal)));
    Free->SetCaption(FormatFloat(size, double(FreeTotal)));
    Slack->SetCaption(FormatFloat("##0.00", double(SlackTotal)));
}

// X is both input and output: each call moves it on by the 150 of the box and a gap of 10, so
// calls in a row starting at 0 give boxes at 0, 160 and 320.
TReportLabel* TPrintedReportForm::NewTotalBox(int& X, const char* HeadName, const char* Heading,
                                              TFontStyles HeadStyle, const char* Name) {
    auto* head = NewPrintedControl<TReportLabel>(*this, *SummaryBand, HeadName, Heading, HeadStyle);
    head->SetBounds(X, 24, 150, 16);
    auto* value = NewPrintedControl<TReportLabel>(*this, *SummaryBand, Name, "", fsBold);
    value->SetAutoSize(false);
    value->SetAlignment(taCenter);
    value->SetBounds(X, 42, 150, 16);
    X += 160;
    return value;
}

// Numbering starts over with each run of the report, so printing after a preview does not carry on
// from the preview's last page.
void TPrintedReportForm::ReportBeforePrint() {
    FPageCounter = 0;
}

void TPrintedReportForm::ReportStartPage() {
    // Counted up before it is shown, so the first page after the reset reads 1.
    ++FPageCounter;
    PageNumLabel->SetCaption(std::to_string(FPageCounter));
}

// Prepares everything that later measuring depends on. Headings, texts and the measuring label
// take the same font here, so widths measured afterwards hold for what is printed.
void TPrintedReportForm::StartPrintedReport(const TPrintedReportChoices& Choices, const std::string& Caption,
                                            TDataSet& Rows, const TFont& Font,
                                            std::span<TReportLabel* const> Headers,
                                            std::span<TReportDBText* const> Texts, TReportDBText& Comment) {
    Report->PrinterIndex = Printer().PrinterIndex();
    Report->Page().SetOrientation(Choices.Portrait ? poPortrait : poLandscape);
    // The layout below measures against the bands: they take the page's width now, not at printing.
    Report->UpdateBandWidths();
    Title->SetCaption(Caption);
    Report->ReportTitle = Caption;
    Report->SetDataSet(&Rows);
    for (TReportDBText* t : Texts) t->SetDataSet(&Rows);
    Comment.SetDataSet(&Rows);
    TestLabel->Font() = Font;
    DetailBand->Font() = Font;
    for (TReportDBText* t : Texts) t->Font() = Font;
    Comment.Font() = Font;
    for (TReportLabel* h : Headers) h->Font() = Font;
    // A capital and a letter with a descender make the label as tall as a full line; its height
    // can be read only after the font is set. MeasurePrintedText later replaces this caption.
    TestLabel->SetCaption("Mg");
    const int lineHeight = TestLabel->Height();
    DetailBand->SetHeight(lineHeight);
    for (TReportDBText* t : Texts) t->SetHeight(lineHeight);
    Comment.SetHeight(lineHeight);
}

// With a band 700 wide and a "Page" label 30 wide, the number takes 652 to 700, "Page" 619 to 649
// and the title 0 to 616. Each step reads the position set by the one before, so the order must
// stay. The title is centred in its own box, not on the whole page.
void TPrintedReportForm::PlacePageHeading() {
    // "Page" ends just before its number's box and the number starts that box, both at the right
    // edge, so the two read as one whatever the number's width.
    const int right = PageHeaderBand->Width();
    PageNumLabel->SetAlignment(taLeftJustify);
    PageNumLabel->SetAutoSize(false);
    PageNumLabel->SetBounds(right - 48, 4, 48, PageNumLabel->Height());
    PageItem->SetAutoSize(false);
    PageItem->SetAlignment(taRightJustify);
    PageItem->SetBounds(PageNumLabel->Left() - 3 - PageItem->Width(), 4, PageItem->Width(),
                        PageItem->Height());
    Title->SetAutoSize(false);
    Title->SetBounds(0, 4, PageItem->Left() - 3, PageItem->Height());
}

void TPrintedReportForm::PrintOrPreview(bool Preview) {
    if (Preview)
        Report->Preview();
    else
        Report->Print();
}

// Choices is written even when the dialog is cancelled, so a caller must check the result before
// using it. The form is freed on both the normal and the exception path.
bool AskPrintedReportChoices(TPrintedReportChoices& Choices, bool NewPage) {
    auto* spec = TCustomForm::Create<TGetPrintedReportSpecForm>(Application);
    if (!NewPage) spec->HideStartEachDisk();
    TModalResult result = mrNone;
    try {
        (Choices.Portrait ? spec->Portrait : spec->Landscape)->SetChecked(true);
        result = spec->ShowModal();
        Choices.Portrait = spec->Portrait->Checked();
        Choices.MultiLine = spec->MultiLine->Checked();
        Choices.Preview = spec->PreviewOnScreenFirst->Checked();
        // Without NewPage the option is hidden but its check box may still be ticked, so the
        // answer is forced to false.
        Choices.NewPage = NewPage && spec->StartEachDiskOnNewPage->Checked();
    } catch (...) {
        spec->Free();
        throw;
    }
    spec->Free();
    return result == mrOk;
}

// Call it after the headings have received their printing font. Widths only ever grow here, so
// values already measured into them are kept: 50 with heading widths of 60 and then 72 becomes 72.
void MeasurePrintedHeadings(std::span<TReportLabel* const> Headers, std::span<int> Widths) {
    // A heading keeps the size of its first font until it is measured again in the one it prints
    // in; the column takes the larger of the two.
    for (size_t i = 0; i < Headers.size() && i < Widths.size(); ++i) {
        Widths[i] = std::max(Widths[i], Headers[i]->Width());
        Headers[i]->SetAutoSize(true);
        Widths[i] = std::max(Widths[i], Headers[i]->Width());
    }
}

// Width is a running maximum over the texts measured so far, so one variable serves a whole
// column. Test is left showing Text.
void MeasurePrintedText(TReportLabel& Test, const std::string& Text, int& Width) {
    Test.SetCaption(Text);
    Width = std::max(Width, Test.Width());
    if (Text.empty()) return;
    // The font eight times as large is all but free of the rounding to whole pixels: its width
    // scaled back is the width the page prints.
    constexpr int kScale = 8;
    // The bitmap is there only for its canvas; nothing is drawn on it, so one pixel is enough.
    TBitmap measure;
    measure.SetSize(1, 1);
    measure.Canvas().Font.Assign(Test.Font());
    measure.Canvas().Font.SetSize(Test.Font().Size() * kScale);
    const int large = measure.Canvas().TextWidth(Text);
    // Rounds up and adds a pixel: a large width of 401 gives 408 / 8 = 51, then 52.
    Width = std::max(Width, (large + kScale - 1) / kScale + 1);
}

// Starts at the left edge of 1 and drops the gap after the last column: widths 50 and 30 give 1 +
// 54 + 34 - 4 = 85. With no column shown the result is -3, which fits any band. The 1 and the 4
// must agree with PlacePrintedColumns.
int PrintedColumnsWidth(std::span<const uint8_t> Positions, std::span<const int> Widths) {
    int x = 1;
    for (size_t i = 0; i < Positions.size() && i < Widths.size(); ++i)
        if (Positions[i] != 0) x += Widths[i] + 4;
    return x - 4;
}

// False means either that nothing had to be asked or that the user declined; the caller tells
// these apart by the band width and orientation. The bands are updated at once because the layout
// reads their width next.
bool OfferLandscape(TPrintedReportForm& Report, int Needed) {
    TReportPage& page = Report.Report->Page();
    if (page.Orientation() != poPortrait || Needed <= Report.DetailBand->Width()) return false;
    if (MessageDlg("The Columns Of This Report Are Wider Than A Portrait Page.\r\n\r\nPrint It In "
                   "Landscape Instead?",
                   mtConfirmation, {mbYes, mbNo}, 0) != mrYes)
        return false;
    page.SetOrientation(poLandscape);
    Report.Report->UpdateBandWidths();
    return true;
}

bool WalkPrintedRows(TCustomForm& Window, TDataSet& Rows, const std::string& Caption,
                     const std::function<void()>& MeasureRow) {
    auto* progress = TCustomForm::Create<catalog::TProgressForm>(&Window);
    progress->ShowForm(Caption, true);
    // The loop below processes messages, so the window is disabled to keep the user from changing
    // the rows or starting another report during the walk. The progress window stays usable for
    // cancelling.
    Window.SetEnabled(false);
    const TBookmark mark = Rows.GetBookmark();
    Rows.DisableControls();
    auto finish = [&]() {
        // The record is restored before the controls are enabled again, so they do not show the
        // last row walked.
        Rows.GotoBookmark(mark);
        Rows.EnableControls();
        Window.SetEnabled(true);
        progress->HideForm();
        progress->Free();
    };
    try {
        const int rows = Rows.RecordCount();
        int done = 0;
        for (Rows.First(); !Rows.Eof(); Rows.Next()) {
            if (progress->CancelPressed) break;
            MeasureRow();
            ++done;
            // For example 50 of 200 rows gives 25. A record count of 0 or less would make the
            // division meaningless, so the gauge then shows 100.
            progress->ProgressBar->SetProgress(rows > 0 ? int(double(done) / rows * 100) : 100);
            Application->ProcessMessages();
        }
    } catch (...) {
        finish();
        throw;
    }
    // Read before finish, which frees the progress form. A cancel during the last row's messages
    // also counts, although every row has been measured.
    const bool completed = !progress->CancelPressed;
    finish();
    return completed;
}

// Works on its own copy of Widths, so it can be called again with the full widths for another
// BandWidth. Headers, Texts and Widths must each cover every index of Positions. Columns at
// position 0 are not disabled here, nor is Texts[Comment] when Wrapped stands in for it.
bool PlacePrintedColumns(std::span<const uint8_t> Positions, std::span<TReportLabel* const> Headers,
                         std::span<TReportDBText* const> Texts, std::span<const int> Widths, size_t Comment,
                         TReportDBText* Wrapped, int BandWidth, std::span<const int> ValueWidths) {
    auto text = [&](size_t i) -> TReportLabel* { return i == Comment && Wrapped ? Wrapped : Texts[i]; };
    std::vector<int> widths(Widths.begin(), Widths.end());
    std::vector<int> headingWidths(widths.size(), 0), floor(widths.size(), 0);
    int headingLines = 1;
    bool fits = true;
    const int needed = PrintedColumnsWidth(Positions, widths);
    if (needed > BandWidth) {
        // Each column narrows no further than the widest word of its heading; a name, label or
        // comment (left-aligned) wraps its text, a figure keeps the width of its widest value.
        TBitmap measure;
        measure.SetSize(1, 1);
        std::vector<size_t> shown;
        for (size_t i = 0; i < Positions.size() && i < widths.size(); ++i) {
            if (Positions[i] == 0) continue;
            shown.push_back(i);
            Headers[i]->SetAutoSize(true);
            headingWidths[i] = Headers[i]->Width();
            measure.Canvas().Font.Assign(Headers[i]->Font());
            int word = 0;
            const std::string& heading = Headers[i]->Caption();
            // Walks the heading word by word. After the last word space equals the heading's size,
            // so at moves past it and the loop ends; an empty heading makes one pass with an empty
            // word.
            for (size_t at = 0; at <= heading.size();) {
                const size_t space = std::min(heading.find(' ', at), heading.size());
                word = std::max(word, measure.Canvas().TextWidth(heading.substr(at, space - at)) + 2);
                at = space + 1;
            }
            const bool wraps = text(i)->Alignment() == taLeftJustify;
            const int values = i < ValueWidths.size() ? ValueWidths[i] : widths[i];
            // A column measured at 90 with a heading word of 40 and values of 70 may shrink to 70
            // if it holds figures, or to 40 if its text wraps. The outer min keeps a floor from
            // widening a column that is already narrower.
            floor[i] = std::min(widths[i], std::max({word, 24, wraps ? 0 : values}));
        }
        // The total width when every column wider than Level is cut down to it, though not below
        // its floor. It never falls as Level rises, which the binary search relies on.
        auto total = [&](int Level) {
            int sum = 1;
            for (size_t i : shown) sum += std::max(floor[i], std::min(widths[i], Level)) + 4;
            return sum - 4;
        };
        // The highest level at which the narrowed columns fit.
        int low = 0, high = needed;
        while (low < high) {
            // Rounding up lets low = mid make progress when low and high are neighbours. With
            // widths 300, 100 and 50, low floors and a band of 300, the search ends at 141: only
            // the first column shrinks, and 1 + 145 + 104 + 54 - 4 = 300.
            const int mid = (low + high + 1) / 2;
            if (total(mid) <= BandWidth)
                low = mid;
            else
                high = mid - 1;
        }
        for (size_t i : shown) {
            const int narrowed = std::max(floor[i], std::min(widths[i], low));
            if (narrowed >= widths[i]) continue;
            widths[i] = narrowed;
            // A figure is not wrapped: its floor already keeps its widest value, so it gives up
            // only the extra room its heading took.
            if (text(i)->Alignment() == taLeftJustify) {
                text(i)->SetWordWrap(true);
                text(i)->SetAutoStretch(true);
            }
            if (narrowed < headingWidths[i]) {
                // The heading takes as many lines as it needs above the column.
                Headers[i]->SetAutoSize(false);
                Headers[i]->SetWidth(narrowed);
                Headers[i]->SetWordWrap(true);
                headingLines = std::max(headingLines, Headers[i]->LineCount());
            }
        }
        // When not even level 0 fits, low ends at 0, every shown column is at its floor and the
        // result is false.
        fits = total(low) <= BandWidth;
    }
    int x = 1;
    size_t last = Positions.size();
    // Places the columns by position number, not by index. A number missing from the sequence is
    // skipped without leaving a gap on the page, but one above Positions.size() would never be
    // reached.
    for (size_t p = 1; p <= Positions.size(); ++p)
        for (size_t i = 0; i < Positions.size(); ++i) {
            if (Positions[i] != p) continue;
            for (TReportLabel* c : {Headers[i], text(i)}) {
                c->SetEnabled(true);
                c->SetAutoSize(false);
                c->SetLeft(x);
                c->SetWidth(widths[i]);
            }
            last = i;
            x += widths[i] + 4;
        }
    // Every heading gets the height of the tallest one so that they stay level, and the band grows
    // by the largest increase: from one line of 16 to two, it grows by 16.
    if (headingLines > 1) {
        const int lineHeight = Headers[0]->LineHeight();
        int grow = 0;
        for (size_t i = 0; i < Positions.size(); ++i) {
            grow = std::max(grow, headingLines * lineHeight - Headers[i]->Height());
            Headers[i]->SetHeight(std::max(Headers[i]->Height(), headingLines * lineHeight));
        }
        if (TControl* band = Headers[0]->Parent(); band && grow > 0) band->SetHeight(band->Height() + grow);
    }
    if (last != Comment) return fits;
    // A wrapped comment also narrows to the edge rather than run off the page (no narrower than
    // the widest word of its heading).
    TReportLabel* comment = text(last);
    const int room = BandWidth - comment->Left();
    // A comment starting at 500 in a band of 700 widens from 120 to 200. When no column had to be
    // narrowed the floors are all 0, so a wrapped comment may then take whatever room is left.
    if (room > 0 && (comment->Width() < room || (comment->WordWrap() && room >= floor[last])))
        comment->SetWidth(room);
    return fits;
}

void LayOutPrintedPage(TPrintedReportForm& Report, std::span<const uint8_t> Positions,
                       std::span<TReportLabel* const> Headers, std::span<TReportDBText* const> Texts,
                       std::span<const int> Widths, size_t Comment, TReportDBText* Wrapped,
                       std::span<const int> ValueWidths) {
    // A figure is right-aligned: at its widest it would start where its column does, one narrow
    // column gap after the text before it, and read as one number with it. Its column keeps room
    // of its own to the left of the widest figure.
    constexpr int kFigureGap = 6;
    // Local copies, because the gap is added to the widths and the spans are pointed at them
    // below; they must live until the last layout call.
    std::vector<int> widths(Widths.begin(), Widths.end()), values(ValueWidths.begin(), ValueWidths.end());
    for (size_t i = 0; i < values.size() && i < widths.size() && i < Texts.size(); ++i)
        if (Texts[i] && Texts[i]->Alignment() == taRightJustify && values[i] > 0) {
            values[i] += kFigureGap;
            // A widest value of 40 becomes 46, and a column of 40 widens with it, while one
            // already 60 wide for its heading has the room and stays as it is.
            widths[i] = std::max(widths[i], values[i]);
        }
    Widths = widths;
    ValueWidths = values;
    OfferLandscape(Report, PrintedColumnsWidth(Positions, Widths));
    if (PlacePrintedColumns(Positions, Headers, Texts, Widths, Comment, Wrapped, Report.DetailBand->Width(),
                            ValueWidths))
        return;
    TReportPage& page = Report.Report->Page();
    // On a landscape page there is nothing wider to turn to, so the narrowed layout stands.
    // Portrait at this point means the user declined landscape and the columns are too wide even
    // at their floors.
    if (page.Orientation() != poPortrait) return;
    MessageDlg(
        "The Columns Of This Report Do Not Fit Across A Portrait Page.\r\n\r\nIt Is Printed In "
        "Landscape.",
        mtInformation, {mbOK}, 0);
    page.SetOrientation(poLandscape);
    Report.Report->UpdateBandWidths();
    // The layout is redone from the full widths, so columns narrowed for portrait get back what
    // landscape has room for. The bands must have been updated first, since their new width is
    // read here.
    PlacePrintedColumns(Positions, Headers, Texts, Widths, Comment, Wrapped, Report.DetailBand->Width(),
                        ValueWidths);
}

}  // namespace reports
