#pragma once

#include "Canvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>

#include <optional>
#include <utility>
#include <vector>

class QPainter;

// Draws on an active QPainter: printer, image or PDF. The painter's transform is the caller's
// (window/viewport for the preview); fonts are sized in logical units so they scale with it.
class PainterCanvas : public Canvas
{
public:
    // Orientation is taken from the painter's device when it is a paged device (printer, PDF);
    // other devices count as portrait.
    explicit PainterCanvas(QPainter &painter);
    PainterCanvas(QPainter &painter, bool portrait);

    void setPenWidth(int width) override;
    void setFont(const CanvasFont &font) override;
    CanvasFont font() const override { return m_font; }
    int textWidth(const QString &text) override;
    int textHeight(const QString &text) override;
    int fontTextWidth(const CanvasFont &font, const QString &text) override;
    double fontTextAdvance(const CanvasFont &font, const QString &text) override;
    void drawLine(QPoint from, QPoint to) override;
    void drawText(int x, int y, const QString &text) override;
    void drawClippedText(int x, int y, const QRect &clip, const CanvasFont &font,
                         const QString &text) override;
    void fillRect(const QRect &rect) override;
    void drawImage(const QRect &target, const QImage &image) override;
    bool portrait() const override { return m_portrait; }

    // The Qt font used for a canvas font: the named family first, then the Simplified Chinese
    // fonts, so Chinese text in a Latin font still gets SC glyphs.
    static QFont qtFont(const CanvasFont &font);

private:
    void ensureActive() const;
    void ensureFont() const;
    // qtFont made once per canvas font: a page sets a handful of fonts hundreds of times, and
    // wrapping a text box measures every line once per character.
    const QFont &cachedFont(const CanvasFont &font);
    void measureIn(const CanvasFont &font);

    QPainter &m_painter;
    bool m_portrait;
    CanvasFont m_font;
    std::vector<std::pair<CanvasFont, QFont>> m_fonts;
    CanvasFont m_measuredFont;
    std::optional<QFontMetrics> m_metrics; // of m_measuredFont on the painter's device
    std::optional<QFontMetricsF> m_metricsF;
    QHash<char16_t, double> m_charAdvances; // single characters in m_measuredFont
};
