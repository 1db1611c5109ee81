#pragma once
// The preview window of a report: maximised, it shows one recorded page at a time, smoothed, with
// buttons for the first, previous, next and last page, the zoom (the whole page in the window, the
// page at its real size, larger and smaller steps), the place "Page n of m", printing (which runs the
// report again on the printer, so page numbers count from 1 again) and closing. A page larger than
// the window scrolls.

#include <memory>

#include "framework/ui/Forms.h"

namespace framework {

class TBitmap;
class TButton;
class TLabel;
class TPanel;
class TScrollBox;
class TPagePictures;
class TReport;
class TReportPreviewForm;

// The page on a grey desk: centred across, 8 pixels from the top, at the form's zoom. At a zoom the
// desk is as large as the page with its margins, inside the scrolling view.
class TReportPreviewPage : public TCustomControl {
public:
    TReportPreviewPage(TComponent* AOwner, TReportPreviewForm& Form);
    ~TReportPreviewPage() override;
    // The page's place in the view.
    TRect PageRect();

protected:
    void Paint() override;

private:
    TReportPreviewForm& FForm;
    // The page as last drawn, kept while the page and its size stay (scrolling repaints often).
    std::unique_ptr<TBitmap> FDrawn;
    int FDrawnPage = 0;
};

class TReportPreviewForm : public TForm {
public:
    TReportPreviewForm(TComponent* AOwner, TReport& Report, std::unique_ptr<TPagePictures> Pages);
    ~TReportPreviewForm() override;

    TPagePictures& Pages() { return *FPages; }
    // The page shown, from 1.
    int PageShown() const { return FPage; }
    void ShowPage(int Page);
    // Percent of the page's real size (its inches at the screen's pixels per inch); 0 (at first)
    // shows the whole page as large as the window allows. From 10 to 400.
    int Zoom() const { return FZoom; }
    void SetZoom(int Percent);
    // The zoom steps of the larger and smaller buttons; from the whole page they start at the zoom
    // nearest to the size shown.
    static constexpr int kZoomSteps[] = {10, 25, 50, 75, 100, 125, 150, 200, 300, 400};
    void ZoomIn();
    void ZoomOut();
    // The zoom the page is shown at, in percent of its real size (also for the whole page).
    int ShownZoom();

    TButton* FirstBtn;
    TButton* PriorBtn;
    TButton* NextBtn;
    TButton* LastBtn;
    TButton* PrintBtn;
    TButton* CloseBtn;
    TButton* FitBtn;     // the whole page
    TButton* ActualBtn;  // 100 %
    TButton* ZoomInBtn;
    TButton* ZoomOutBtn;
    TLabel* PageLabel;  // "Page n of m"
    TLabel* ZoomLabel;  // "Whole Page" or "150 %"
    TPanel* ToolBar;
    TScrollBox* View;
    TReportPreviewPage* PageView;

private:
    void UpdateState();
    // Sizes the desk for the zoom: the view's client area for the whole page, else the page with
    // its margins (never smaller than the view).
    void LayoutPage();
    TReport& FReport;
    std::unique_ptr<TPagePictures> FPages;
    int FPage = 1;
    int FZoom = 75;
};

}  // namespace framework
