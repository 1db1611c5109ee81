#include "framework/ui/ScreenOverlay.h"

#include <QBrush>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QWidget>
#include <QWindow>

#include "framework/ui/Windows.h"

namespace framework {

namespace {

TScreenOverlay*& ActiveOverlay() {
    static TScreenOverlay* active = nullptr;
    return active;
}

// The one-pixel frame of R in widget coordinates, its four sides not overlapping.
QRegion FrameRegion(const QRect& R) {
    QRegion frame(R.left(), R.top(), R.width(), 1);
    if (R.height() > 1) frame += QRect(R.left(), R.bottom(), R.width(), 1);
    if (R.height() > 2) {
        frame += QRect(R.left(), R.top() + 1, 1, R.height() - 2);
        if (R.width() > 1) frame += QRect(R.right(), R.top() + 1, 1, R.height() - 2);
    }
    return frame;
}

// Frameless, above every other window, passed over by the window manager and by the pointer; the
// window's shape is the lit pixels, so nothing else of it covers what lies below.
class OverlayWidget : public QWidget {
public:
    explicit OverlayWidget(const QRect& Screen)
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::X11BypassWindowManagerHint | Qt::WindowTransparentForInput |
                               Qt::WindowDoesNotAcceptFocus) {
        setObjectName("ScreenOverlay");
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(Screen);
        // Black and white by the parity of the screen pixel, whatever the area's origin.
        QImage dots(2, 2, QImage::Format_RGB32);
        dots.setPixel(0, 0, 0xFF000000);
        dots.setPixel(1, 1, 0xFF000000);
        dots.setPixel(1, 0, 0xFFFFFFFF);
        dots.setPixel(0, 1, 0xFFFFFFFF);
        Pattern = QBrush(dots);
        Pattern.setTransform(QTransform::fromTranslate(-Screen.x(), -Screen.y()));
    }
    QRegion Lit;
    QBrush Pattern;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setClipRegion(Lit);
        p.fillRect(rect(), Pattern);
    }
};

}  // namespace

struct TScreenOverlay::TImpl {
    std::unique_ptr<OverlayWidget> Widget;
};

TScreenOverlay::TScreenOverlay(const TRect& Area) : D(std::make_unique<TImpl>()), FArea(Area) {
    EnsureGuiApplication();
    D->Widget = std::make_unique<OverlayWidget>(QRect(Area.Left, Area.Top, Area.Width(), Area.Height()));
    FPrevious = ActiveOverlay();
    ActiveOverlay() = this;
}

TScreenOverlay::~TScreenOverlay() {
    D->Widget->hide();
    D->Widget.reset();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QGuiApplication::sync();
    // Overlays end in the reverse order of their making; one ending out of turn leaves the chain.
    for (TScreenOverlay** p = &ActiveOverlay(); *p != nullptr; p = &(*p)->FPrevious)
        if (*p == this) {
            *p = FPrevious;
            break;
        }
}

void TScreenOverlay::DrawFocusRect(const TRect& R) {
    ++FFrames;
    FLast = R;
    if (R.IsEmpty() || FArea.IsEmpty()) return;
    OverlayWidget& w = *D->Widget;
    const QRect local(R.Left - FArea.Left, R.Top - FArea.Top, R.Width(), R.Height());
    w.Lit = w.Lit.xored(FrameRegion(local).intersected(QRect(0, 0, FArea.Width(), FArea.Height())));
    // An empty shape would mean the whole window: with nothing lit the window leaves the screen.
    if (w.Lit.isEmpty()) {
        w.hide();
    } else {
        w.setMask(w.Lit);
        if (!w.isVisible()) {
            w.show();
            // A window just mapped shows what is painted on it once the window system exposes it.
            QElapsedTimer waited;
            waited.start();
            while (w.windowHandle() && !w.windowHandle()->isExposed() && waited.elapsed() < 200)
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        }
        w.repaint();
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QGuiApplication::sync();
}

bool TScreenOverlay::IsLit(int X, int Y) const {
    return D->Widget->Lit.contains(QPoint(X - FArea.Left, Y - FArea.Top));
}

TRect TScreenOverlay::LitBounds() const {
    const QRect b = D->Widget->Lit.boundingRect();
    if (b.isEmpty()) return TRect{};
    return TRect{b.left() + FArea.Left, b.top() + FArea.Top, b.right() + 1 + FArea.Left,
                 b.bottom() + 1 + FArea.Top};
}

TScreenOverlay* TScreenOverlay::Active() {
    return ActiveOverlay();
}

}  // namespace framework
