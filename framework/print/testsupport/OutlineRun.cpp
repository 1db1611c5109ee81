/*
 * Draws each text as one line of a PDF page cut to fit them, with hinting and kerning off so that
 * glyphs stand at their unadjusted advances. The same font measures the widest run, sizes the page
 * and draws, which keeps the page and its text in step.
 */
#include "framework/print/testsupport/OutlineRun.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>

#include "framework/ui/Windows.h"

namespace framework {

bool WriteOutlineRunPdf(const std::string& Path, const std::vector<std::string>& Texts,
                        const std::string& Family, int PixelSize) {
    EnsureGuiApplication();
    QFont font(QString::fromStdString(Family));
    font.setPixelSize(PixelSize);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    const QFontMetricsF m(font);
    std::vector<QString> runs;
    qreal width = 0;
    for (const std::string& text : Texts) {
        runs.push_back(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
        width = std::max(width, m.horizontalAdvance(runs.back()));
    }
    QPdfWriter pdf(QString::fromStdString(Path));
    pdf.setResolution(96);
    // Room for the runs and a margin of 8 pixels around them, in points.
    const QSizeF page((width + 16) * 0.75, (16 + 3.0 * PixelSize * static_cast<qreal>(runs.size())) * 0.75);
    // At 96 pixels an inch a pixel is 0.75 point: one run at size 20 makes the page 16 + 60 = 76
    // pixels high, or 57 points.
    pdf.setPageLayout(QPageLayout(QPageSize(page, QPageSize::Point), QPageLayout::Portrait, QMarginsF()));
    QPainter p;
    if (!p.begin(&pdf)) return false;
    p.setFont(font);
    p.setPen(Qt::black);
    for (size_t k = 0; k < runs.size(); ++k)
        p.drawText(QPointF(8, 8 + 3.0 * PixelSize * static_cast<qreal>(k) + m.ascent()), runs[k]);
    return p.end();
}

}  // namespace framework
