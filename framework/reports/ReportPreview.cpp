/*
 * Shows recorded pages in a window, one at a time. The form owns the pages, the page number and
 * the zoom; the page control keeps no copy of these but reads them through its form reference
 * whenever it measures or paints. Buttons change them through ShowPage and SetZoom, which clamp
 * the value and then refresh labels, buttons and picture. Only a zoom change or a resize lays the
 * page control out again.
 */
#include "framework/reports/ReportPreview.h"

#include <algorithm>

#include "framework/print/PagePicture.h"
#include "framework/reports/Reports.h"
#include "framework/stdctrls/Button.h"
#include "framework/stdctrls/ComCtrls.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/Label.h"

namespace framework {

TReportPreviewPage::TReportPreviewPage(TComponent* AOwner, TReportPreviewForm& Form)
    : TCustomControl(AOwner), FForm(Form) {
    SetColor(clGray);
}

// Defaulted here and not in the header, where TBitmap is only declared: the unique_ptr needs the
// complete type to delete it.
TReportPreviewPage::~TReportPreviewPage() = default;

// Empty without pages, which also keeps the clamp below from getting an upper bound under its
// lower one. At a zoom of 100 a page 4960 pixels wide at 600 an inch is 4960 * 96 / 600 = 793
// pixels wide on a screen of 96.
TRect TReportPreviewPage::PageRect() {
    TPagePictures& pages = FForm.Pages();
    if (pages.Count() == 0) return TRect{};
    const TPagePicture& page = pages[std::clamp(FForm.PageShown(), 1, pages.Count()) - 1];
    int w = page.Width(), h = page.Height();
    int zoom = FForm.Zoom();
    int sw, sh;
    if (zoom > 0) {
        // Real size: the page's inches at the screen's pixels per inch.
        const int64_t dpi = std::max(1, page.Resolution());
        sw = std::max<int>(1, static_cast<int>(int64_t(w) * Screen->PixelsPerInch() * zoom / (dpi * 100)));
        sh = std::max<int>(1, static_cast<int>(int64_t(h) * Screen->PixelsPerInch() * zoom / (dpi * 100)));
    } else {
        // The whole page, as large as the view allows with a margin of 8 pixels.
        int availW = std::max(1, ClientWidth() - 16), availH = std::max(1, ClientHeight() - 16);
        // Compares the two ratios by cross-multiplying, so no rounding picks the wrong side. A 600
        // by 800 page in 784 by 500 gives 627200 > 300000: the height limits, and the page becomes
        // 375 by 500.
        if (static_cast<int64_t>(availW) * h <= static_cast<int64_t>(availH) * w) {
            sw = availW;
            sh = static_cast<int>(static_cast<int64_t>(h) * availW / w);
        } else {
            sh = availH;
            sw = static_cast<int>(static_cast<int64_t>(w) * availH / h);
        }
    }
    // Centred while there is room, but never closer than 8 pixels to the left edge.
    int left = std::max(8, (ClientWidth() - sw) / 2);
    return TRect{left, 8, left + sw, 8 + sh};
}

void TReportPreviewPage::Paint() {
    TCanvas& c = Canvas();
    c.Brush.Style = bsSolid;
    c.Brush.Color = Color();
    c.FillRect(ClientRect());
    TPagePictures& pages = FForm.Pages();
    if (pages.Count() == 0) return;
    TRect r = PageRect();
    // A shadow to the right and below.
    c.Brush.Color = clBlack;
    c.FillRect(TRect{r.Left + 4, r.Top + 4, r.Right + 4, r.Bottom + 4});
    const int shown = std::clamp(FForm.PageShown(), 1, pages.Count());
    // Scaling a page is the costly step, so it runs only when the page or its size on screen
    // changed; other repaints just copy the bitmap.
    if (!FDrawn || FDrawnPage != shown || FDrawn->Width() != r.Width() || FDrawn->Height() != r.Height()) {
        if (!FDrawn) FDrawn = std::make_unique<TBitmap>();
        FDrawn->SetSize(r.Width(), r.Height());
        pages[shown - 1].Draw(FDrawn->Canvas(), TRect{0, 0, r.Width(), r.Height()});
        FDrawnPage = shown;
    }
    c.Draw(r.Left, r.Top, FDrawn.get());
}

TReportPreviewForm::TReportPreviewForm(TComponent* AOwner, TReport& Report,
                                       std::unique_ptr<TPagePictures> Pages)
    : TForm(AOwner), FReport(Report), FPages(std::move(Pages)) {
    SetCaption("Print Preview");
    SetBounds(0, 0, 800, 600);
    ToolBar = NewComponent<TPanel>(this);
    ToolBar->SetParent(this);
    ToolBar->SetHeight(34);
    ToolBar->SetAlign(alTop);
    ToolBar->SetCaption("");

    int x = 4;
    // Each call places its button at x and moves x on, so the order of the calls is the order on
    // the bar. The handler holds its own copy of Act, as the lambda's locals are gone when it is
    // clicked.
    auto button = [&](const std::string& Caption, int Width, std::function<void()> Act) {
        TButton* b = NewComponent<TButton>(this);
        b->SetParent(ToolBar);
        b->SetBounds(x, 4, Width, 25);
        b->SetCaption(Caption);
        b->OnClick = [Act](TObject*) { Act(); };
        x += Width + 4;
        return b;
    };
    FirstBtn = button("&First", 60, [this] { ShowPage(1); });
    PriorBtn = button("&Previous", 70, [this] { ShowPage(FPage - 1); });
    NextBtn = button("&Next", 60, [this] { ShowPage(FPage + 1); });
    LastBtn = button("&Last", 60, [this] { ShowPage(FPages->Count()); });
    x += 8;
    PrintBtn = button("P&rint", 60, [this] { FReport.Print(); });
    CloseBtn = button("&Close", 60, [this] { Close(); });
    CloseBtn->Cancel = true;
    x += 8;
    FitBtn = button("&Whole Page", 80, [this] { SetZoom(0); });
    ActualBtn = button("&100 %", 50, [this] { SetZoom(100); });
    ZoomInBtn = button("Zoom &In", 64, [this] { ZoomIn(); });
    ZoomOutBtn = button("Zoom &Out", 70, [this] { ZoomOut(); });

    PageLabel = NewComponent<TLabel>(this);
    PageLabel->SetParent(ToolBar);
    PageLabel->SetLeft(x + 12);
    PageLabel->SetTop(10);
    ZoomLabel = NewComponent<TLabel>(this);
    ZoomLabel->SetParent(ToolBar);
    ZoomLabel->SetLeft(x + 112);
    ZoomLabel->SetTop(10);

    View = NewComponent<TScrollBox>(this);
    View->SetParent(this);
    View->SetAlign(alClient);
    View->BorderStyle = bsNone;
    View->SetColor(clGray);
    PageView = NewComponent<TReportPreviewPage>(this, *this);
    PageView->SetParent(View);
    OnResize = [this](TObject*) { LayoutPage(); };

    SetWindowState(wsMaximized);
    // Set directly, since the two calls below do the rest of what SetZoom would do.
    FZoom = 0;
    LayoutPage();
    UpdateState();
}

// For the whole page the zoom is worked back from the width on screen: 4800 pixels at 600 an inch
// are 768 real pixels at 96, so a picture 500 wide counts as 65 percent. ZoomIn then goes to 75
// and ZoomOut to 50.
int TReportPreviewForm::ShownZoom() {
    if (FZoom > 0) return FZoom;
    if (FPages->Count() == 0) return 100;
    const TPagePicture& page = (*FPages)[std::clamp(FPage, 1, FPages->Count()) - 1];
    const TRect r = PageView->PageRect();
    const int64_t real = int64_t(page.Width()) * Screen->PixelsPerInch() / std::max(1, page.Resolution());
    return real > 0 ? static_cast<int>(int64_t(r.Width()) * 100 / real) : 100;
}

void TReportPreviewForm::ZoomIn() {
    const int now = ShownZoom();
    for (int step : kZoomSteps)
        if (step > now) {
            SetZoom(step);
            return;
        }
    SetZoom(kZoomSteps[std::size(kZoomSteps) - 1]);
}

void TReportPreviewForm::ZoomOut() {
    const int now = ShownZoom();
    // Counts down with the test before the decrement, so the unsigned index ends after 0 without
    // wrapping into the array access.
    for (size_t i = std::size(kZoomSteps); i-- > 0;)
        if (kZoomSteps[i] < now) {
            SetZoom(kZoomSteps[i]);
            return;
        }
    SetZoom(kZoomSteps[0]);
}

void TReportPreviewForm::LayoutPage() {
    if (!View || !PageView) return;
    if (FZoom == 0) {
        PageView->SetAlign(alClient);
    } else {
        PageView->SetAlign(alNone);
        // The desk as wide and high as the page with its margins, and the shadow.
        PageView->SetBounds(0, 0, 1, 1);
        // At a fixed zoom the rectangle's size depends on the page and the zoom alone, so it can
        // be read while the desk is 1 by 1. The 24 extra pixels leave 12 on either side, 8 above
        // and 16 below, 4 of them for the shadow.
        const TRect r = PageView->PageRect();
        PageView->SetBounds(-View->ScrollPos().X, -View->ScrollPos().Y,
                            std::max(View->ClientWidth(), r.Width() + 24),
                            std::max(View->ClientHeight(), r.Height() + 24));
    }
    View->UpdateScrollBars();
    // Bars that came or went changed the room the whole page fills.
    if (FZoom == 0) View->Realign();
    PageView->Invalidate();
}

TReportPreviewForm::~TReportPreviewForm() = default;

void TReportPreviewForm::ShowPage(int Page) {
    int count = FPages->Count();
    // The inner max keeps the range valid without pages; the page number then stays 1.
    FPage = std::clamp(Page, 1, std::max(1, count));
    UpdateState();
}

void TReportPreviewForm::SetZoom(int Percent) {
    FZoom = Percent <= 0 ? 0 : std::clamp(Percent, kZoomSteps[0], kZoomSteps[std::size(kZoomSteps) - 1]);
    LayoutPage();
    UpdateState();
}

void TReportPreviewForm::UpdateState() {
    int count = FPages->Count();
    PageLabel->SetCaption("Page " + std::to_string(FPage) + " of " + std::to_string(count));
    FirstBtn->SetEnabled(FPage > 1);
    PriorBtn->SetEnabled(FPage > 1);
    NextBtn->SetEnabled(FPage < count);
    LastBtn->SetEnabled(FPage < count);
    ZoomLabel->SetCaption(FZoom == 0 ? "Whole Page" : std::to_string(FZoom) + " %");
    FitBtn->SetEnabled(FZoom != 0);
    ActualBtn->SetEnabled(FZoom != 100);
    ZoomInBtn->SetEnabled(FZoom < kZoomSteps[std::size(kZoomSteps) - 1]);
    // The whole page is stored as 0, which is below the smallest step, so it has to be let through
    // by name.
    ZoomOutBtn->SetEnabled(FZoom == 0 || FZoom > kZoomSteps[0]);
    PageView->Invalidate();
}

}  // namespace framework
