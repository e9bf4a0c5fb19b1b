#include "PainterCanvas.h"

#include "AppError.h"
#include "Fonts.h"

#include <QFontMetrics>
#include <QImage>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QtMath>

#include <cmath>

namespace {

bool devicePortrait(QPainter &painter)
{
    if (auto *paged = dynamic_cast<QPagedPaintDevice *>(painter.device()))
        return paged->pageLayout().orientation() == QPageLayout::Portrait;
    return true;
}

// Next to Latin or Greek letters the CJK fonts shape digits and ellipses with glyphs of their
// own that no character maps to, so a PDF's text layer loses them ("JD-001" reads "JD"). Shaped
// as runs of their own they take the glyphs their characters map to.
bool shapedApart(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QChar(0x2026) ||
           c == QChar(0x22ef);
}

// The runs a text is drawn and measured in: one for a text that needs no splitting.
QList<QStringView> shapingRuns(QStringView text)
{
    QList<QStringView> runs;
    qsizetype start = 0;
    for (qsizetype i = 1; i <= text.size(); ++i) {
        if (i == text.size() || shapedApart(text[i]) != shapedApart(text[i - 1])) {
            runs << text.mid(start, i - start);
            start = i;
        }
    }
    return runs;
}

// The advance of a text drawn in its runs, in the painter's current font.
double runsAdvance(const QFontMetricsF &metrics, const QList<QStringView> &runs)
{
    double advance = 0;
    for (const QStringView run : runs)
        advance += metrics.horizontalAdvance(run.toString());
    return advance;
}

// Draws a text in its runs with its baseline's start at `at`.
void drawRuns(QPainter &painter, QPointF at, const QString &text)
{
    const QList<QStringView> runs = shapingRuns(text);
    if (runs.size() <= 1) {
        painter.drawText(at, text);
        return;
    }
    const QFontMetricsF metrics(painter.font(), painter.device());
    for (const QStringView run : runs) {
        const QString part = run.toString();
        painter.drawText(at, part);
        at.rx() += metrics.horizontalAdvance(part);
    }
}

} // namespace

PainterCanvas::PainterCanvas(QPainter &painter) : PainterCanvas(painter, devicePortrait(painter)) {}

PainterCanvas::PainterCanvas(QPainter &painter, bool portrait)
    : m_painter(painter), m_portrait(portrait)
{
    m_painter.setPen(QPen(Qt::black, 1));
}

QFont PainterCanvas::qtFont(const CanvasFont &font)
{
    QFont f;
    // Substitutes are spelled out: a family list does not pass through the substitution table.
    QStringList families{font.family};
    for (const QString &family : QFont::substitutes(font.family) + cjkFallbackFamilies()) {
        if (!families.contains(family)) families << family;
    }
    f.setFamilies(families);
    f.setPixelSize(font.pixelSize);
    f.setBold(font.bold);
    // Metrics that scale linearly keep the preview and the printer alike; the printer's
    // text output is not kerned either.
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    return f;
}

const QFont &PainterCanvas::cachedFont(const CanvasFont &font)
{
    for (const auto &known : m_fonts) {
        if (known.first == font) return known.second;
    }
    m_fonts.emplace_back(font, qtFont(font));
    return m_fonts.back().second;
}

void PainterCanvas::ensureActive() const
{
    if (!m_painter.isActive()) throw AppError(QStringLiteral("画布不可用。"));
}

void PainterCanvas::ensureFont() const
{
    if (m_font.pixelSize <= 0) throw AppError(QStringLiteral("没有设置字体。"));
}

void PainterCanvas::setPenWidth(int width)
{
    ensureActive();
    // Wide pens end round, so that lines of a frame meet without notches.
    m_painter.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

void PainterCanvas::setFont(const CanvasFont &font)
{
    ensureActive();
    if (font.pixelSize <= 0) throw AppError(QStringLiteral("字体大小无效。"));
    m_font = font;
    m_painter.setFont(cachedFont(font));
}

int PainterCanvas::textWidth(const QString &text)
{
    ensureActive();
    ensureFont();
    const QList<QStringView> runs = shapingRuns(text);
    if (runs.size() <= 1) return m_painter.fontMetrics().horizontalAdvance(text);
    return int(
        std::floor(runsAdvance(QFontMetricsF(m_painter.font(), m_painter.device()), runs) + 0.5));
}

int PainterCanvas::textHeight(const QString &)
{
    ensureActive();
    ensureFont();
    return m_painter.fontMetrics().height();
}

void PainterCanvas::measureIn(const CanvasFont &font)
{
    ensureActive();
    if (font.pixelSize <= 0) throw AppError(QStringLiteral("字体大小无效。"));
    if (!m_metrics || m_measuredFont != font) {
        m_metrics.emplace(cachedFont(font), m_painter.device());
        m_metricsF.emplace(cachedFont(font), m_painter.device());
        m_measuredFont = font;
        m_charAdvances.clear();
    }
}

int PainterCanvas::fontTextWidth(const CanvasFont &font, const QString &text)
{
    measureIn(font);
    const QList<QStringView> runs = shapingRuns(text);
    if (runs.size() <= 1) return m_metrics->horizontalAdvance(text);
    return int(std::floor(runsAdvance(*m_metricsF, runs) + 0.5));
}

double PainterCanvas::fontTextAdvance(const CanvasFont &font, const QString &text)
{
    measureIn(font);
    if (text.size() != 1) {
        const QList<QStringView> runs = shapingRuns(text);
        return runs.size() <= 1 ? m_metricsF->horizontalAdvance(text)
                                : runsAdvance(*m_metricsF, runs);
    }
    // A growing line asks for the same few hundred characters again and again.
    const auto known = m_charAdvances.constFind(text.at(0).unicode());
    if (known != m_charAdvances.cend()) return *known;
    const double advance = m_metricsF->horizontalAdvance(text);
    m_charAdvances.insert(text.at(0).unicode(), advance);
    return advance;
}

void PainterCanvas::drawLine(QPoint from, QPoint to)
{
    ensureActive();
    m_painter.drawLine(from, to);
}

void PainterCanvas::drawText(int x, int y, const QString &text)
{
    ensureActive();
    ensureFont();
    drawRuns(m_painter, QPointF(x, y + m_painter.fontMetrics().ascent()), text);
}

void PainterCanvas::drawClippedText(int x, int y, const QRect &clip, const CanvasFont &font,
                                    const QString &text)
{
    ensureActive();
    if (font.pixelSize <= 0) throw AppError(QStringLiteral("字体大小无效。"));
    m_painter.save();
    m_painter.setFont(cachedFont(font));
    // The clip cuts the text on the right; downwards it reaches at least to the bottom of the
    // font's cell, so that no glyph loses its part below the baseline (a comma would print
    // as a 、).
    QRect area = clip;
    area.setBottom(qMax(area.bottom(), y + m_painter.fontMetrics().height() - 1));
    m_painter.setClipRect(area, Qt::IntersectClip);
    drawRuns(m_painter, QPointF(x, y + m_painter.fontMetrics().ascent()), text);
    m_painter.restore();
}

void PainterCanvas::fillRect(const QRect &rect)
{
    ensureActive();
    m_painter.fillRect(rect, Qt::white);
}

void PainterCanvas::drawImage(const QRect &target, const QImage &image)
{
    ensureActive();
    if (target.isEmpty() || image.isNull()) return;
    // No more pixels than the target covers on the device: a preview page or a small printed
    // cell needs no full photo, and a PDF keeps the pixels it is given.
    const QSizeF onDevice = m_painter.combinedTransform().mapRect(QRectF(target)).size();
    const QSize most(qMax(1, qCeil(onDevice.width())), qMax(1, qCeil(onDevice.height())));
    QImage drawn = image;
    if (image.width() > most.width() || image.height() > most.height())
        drawn = image.scaled(most, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_painter.save();
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform);
    m_painter.drawImage(QRectF(target), drawn);
    m_painter.restore();
}
