/*
 * Every drawing call first runs check, which throws while failing is set, so a test can make any
 * step fail, and then appends one Op holding only the fields that its kind uses. Text is measured
 * by metrics when it is set, and otherwise by widthOf with the pixel size of the current or the
 * given font. setFont also counts its calls and passes the font on to metrics, so both canvases
 * measure with the same font.
 */
#include "RecordingCanvas.h"

#include "AppError.h"

void RecordingCanvas::check() const
{
    if (failing) throw AppError(QStringLiteral("画布故障。"));
}

// A character below 128 counts half the pixel size, any other the full size: "ab中" at 20 px gives
// 2*20/2 + 20 = 40. The halving comes after the multiplication, so three narrow characters at 15
// px give 45/2 = 22.
int RecordingCanvas::widthOf(const QString &text, int pixelSize)
{
    int narrow = 0;
    int wide = 0;
    for (const QChar c : text)
        (c.unicode() < 128 ? narrow : wide) += 1;
    return narrow * pixelSize / 2 + wide * pixelSize;
}

void RecordingCanvas::setPenWidth(int width)
{
    check();
    m_penWidth = width;
}

void RecordingCanvas::setFont(const CanvasFont &font)
{
    check();
    m_font = font;
    ++fontChanges;
    // Without this, the measuring canvas would keep its old font and widths would disagree with
    // the recorded font.
    if (metrics) metrics->setFont(font);
}

int RecordingCanvas::textWidth(const QString &text)
{
    check();
    if (metrics) return metrics->textWidth(text);
    return widthOf(text, m_font.pixelSize);
}

int RecordingCanvas::textHeight(const QString &text)
{
    check();
    if (metrics) return metrics->textHeight(text);
    // The height is the pixel size whatever the text is, even when it is empty.
    return m_font.pixelSize;
}

int RecordingCanvas::fontTextWidth(const CanvasFont &font, const QString &text)
{
    check();
    if (metrics) return metrics->fontTextWidth(font, text);
    return widthOf(text, font.pixelSize);
}

double RecordingCanvas::fontTextAdvance(const CanvasFont &font, const QString &text)
{
    check();
    if (metrics) return metrics->fontTextAdvance(font, text);
    return widthOf(text, font.pixelSize);
}

void RecordingCanvas::drawLine(QPoint from, QPoint to)
{
    check();
    Op op;
    op.kind = Kind::Line;
    op.from = from;
    op.to = to;
    // The pen width is taken at drawing time, so a later setPenWidth leaves recorded lines as they
    // were.
    op.penWidth = m_penWidth;
    ops.append(op);
}

void RecordingCanvas::drawText(int x, int y, const QString &text)
{
    check();
    Op op;
    op.kind = Kind::Text;
    op.from = QPoint(x, y);
    op.text = text;
    op.font = m_font;
    ops.append(op);
}

void RecordingCanvas::drawClippedText(int x, int y, const QRect &clip, const CanvasFont &font,
                                      const QString &text)
{
    check();
    Op op;
    op.kind = Kind::ClippedText;
    op.from = QPoint(x, y);
    op.rect = clip;
    op.text = text;
    op.font = font;
    ops.append(op);
}

void RecordingCanvas::fillRect(const QRect &rect)
{
    check();
    Op op;
    op.kind = Kind::Fill;
    op.rect = rect;
    ops.append(op);
}

void RecordingCanvas::drawImage(const QRect &target, const QImage &image)
{
    check();
    Op op;
    op.kind = Kind::Image;
    op.rect = target;
    op.image = image;
    ops.append(op);
}
