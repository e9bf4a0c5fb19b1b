#include "PhotoAppendix.h"

#include "DateText.h"
#include "DrawPage.h"
#include "DrawSetup.h"
#include "FormPage.h"
#include "PageSettings.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <future>
#include <vector>

namespace {

// Lengths in mm.
constexpr double TitleHeight = 10.0; // the heading's band
constexpr double BodyTop = 17.0;     // below the top margin: heading and page line above
constexpr double Gap = 6.0;          // between two cells
constexpr double LineStep = 5.0;     // a text line under a photo
constexpr double TextPad = 1.5;      // between a photo and its first line
constexpr int TextLines = 4;         // kept under every photo: two of caption, member, date
constexpr int CaptionLines = 2;
constexpr int TextPoints = 10;
constexpr int MostDpi = 300; // images are drawn at no more than this at their printed size
constexpr int PhotoFields = 5;
constexpr int HeaderFields = 4;
// Reading a stored photo never allocates more than this (the largest kept photo needs 20 MB).
constexpr int DecodeLimitMB = 256;

const QString Unreadable = QStringLiteral("（照片无法读取）");

// Which photo of the entries a page shows: its position, and its size and hash so that a
// list changed since the page was made never prints another photo under this caption.
QString photoRef(int index, const QByteArray &image)
{
    return QStringLiteral("%1 %2 %3").arg(index).arg(image.size()).arg(qHash(image));
}

const PrintedPhoto *photoOf(const QString &ref, const ReportEntries &entries)
{
    bool ok = false;
    const int index = ref.section(QLatin1Char(' '), 0, 0).toInt(&ok);
    if (!ok || index < 0 || index >= entries.photos.size()) return nullptr;
    const PrintedPhoto &photo = entries.photos.at(index);
    return photoRef(index, photo.image) == ref ? &photo : nullptr;
}

// A caption on one line: its own line breaks and tabs become blanks.
QString oneLine(QString text)
{
    for (const QChar c : {QChar(u'\r'), QChar(u'\n'), QChar(u'\t'), QChar(QChar::LineSeparator),
                          QChar(QChar::ParagraphSeparator)})
        text.replace(c, QLatin1Char(' '));
    return text.trimmed();
}

QStringList photoStrings(int index, const PrintedPhoto &p)
{
    QString title = QStringLiteral("照片%1").arg(index + 1);
    const QString caption = oneLine(p.caption);
    if (!caption.isEmpty()) title += QStringLiteral("  ") + caption;
    const QString member = oneLine(p.member);
    const bool dated = p.takenAt && p.takenAt->date().isValid();
    return {photoRef(index, p.image), title,
            member.isEmpty() ? QString() : QStringLiteral("构件：") + member,
            dated ? QStringLiteral("拍摄日期：") +
                        datetext::format(p.takenAt->date(), datetext::ChineseDate)
                  : QString(),
            QString::number(((p.quarterTurns % 4) + 4) % 4)};
}

double contentWidth(const PageSettings &s)
{
    return std::max(1, s.PageWidth - s.LeftMargin - s.RightMargin);
}

double contentRoom(const PageSettings &s)
{
    // Room for something however the margins are set.
    return std::max(2 * (TextLines * LineStep + TextPad + 10) + Gap,
                    double(s.PageHeight - s.TopMargin - s.BottomMargin) - BodyTop);
}

// A photo's cell on the page, in logical units.
struct Cell
{
    QStringList fields;                // the photo's strings of the page file
    QRect area;                        // for the image
    QRect band;                        // for the lines under it
    double textTop = 0;                // mm
    QRect target;                      // the image fitted into the area
    QSize most;                        // pixels the image is drawn with at most
    int turns = 0;                     // clockwise
    const QByteArray *bytes = nullptr; // none when unreadable
    QImage image;
};

// The cells' images decoded side by side (decoding and scaling a phone photo takes far longer
// than drawing it), each exactly as one at a time would give it.
void decodeImages(QList<Cell> &cells)
{
    std::vector<std::future<QImage>> decoded;
    for (const Cell &c : std::as_const(cells))
        decoded.push_back(std::async(std::launch::async, [&c] {
            return c.bytes ? decodePrintedPhoto(*c.bytes, c.turns, c.most) : QImage();
        }));
    // Every decoding is waited for before any cell is written to.
    std::vector<QImage> images;
    images.reserve(decoded.size());
    for (std::future<QImage> &image : decoded)
        images.push_back(image.get());
    for (qsizetype i = 0; i < cells.size(); ++i)
        cells[i].image = images.at(size_t(i));
}

// Draws in mm from the top-left corner of the page's content.
class PhotoPainter
{
public:
    PhotoPainter(Canvas &canvas, bool preview, double top, double left, int dpiX, int dpiY)
        : m_canvas(canvas), m_preview(preview), m_top(top), m_left(left), m_dpiX(dpiX), m_dpiY(dpiY)
    {
        m_font.family = QStringLiteral("宋体");
        m_font.pixelSize = fontPixelSize(TextPoints, dpiY);
    }

    void header(const QStringList &strings, double width)
    {
        SetFont(m_canvas, QStringLiteral("黑体"), FontStyle::Regular, 18, m_preview, m_dpiX,
                m_dpiY);
        DrawText(m_canvas, strings.value(0), AlignCenter, x(0), y(0), x(width), y(TitleHeight),
                 m_dpiX, m_dpiY);
        SetFont(m_canvas, QStringLiteral("宋体"), FontStyle::Regular, 10, m_preview, m_dpiX,
                m_dpiY);
        DrawText(m_canvas, strings.value(1), AlignLeft, x(0), y(TitleHeight + 1), x(width),
                 y(BodyTop - 1), m_dpiX, m_dpiY);
        DrawText(m_canvas, strings.value(2), AlignRight, x(0), y(TitleHeight + 1), x(width),
                 y(BodyTop - 1), m_dpiX, m_dpiY);
    }

    // Where a photo goes in its cell (mm): the image above, its lines below, nothing outside
    // the cell; and what of the image is to be decoded for it.
    Cell place(const QStringList &fields, const PrintedPhoto *photo, double x1, double y1,
               double width, double height) const
    {
        Cell c;
        c.fields = fields;
        c.textTop = y1 + height - TextLines * LineStep;
        c.area = QRect(unitX(x1), unitY(y1), unitX(x1 + width) - unitX(x1),
                       unitY(c.textTop - TextPad) - unitY(y1));
        c.band = QRect(unitX(x1), unitY(c.textTop), c.area.width(),
                       unitY(y1 + height) - unitY(c.textTop));
        c.turns = fields.value(4).toInt();
        const QSize stored = photo ? storedPhotoSize(photo->image) : QSize();
        if (stored.isEmpty() || c.area.width() <= 0 || c.area.height() <= 0) return c;
        c.bytes = &photo->image;
        const QSize shown = c.turns % 2 != 0 ? stored.transposed() : stored;
        const double scale = std::min(double(c.area.width()) / shown.width(),
                                      double(c.area.height()) / shown.height());
        const QSize size(std::max(1, int(std::lround(shown.width() * scale))),
                         std::max(1, int(std::lround(shown.height() * scale))));
        c.target = QRect(c.area.left() + (c.area.width() - size.width()) / 2,
                         c.area.top() + (c.area.height() - size.height()) / 2, size.width(),
                         size.height());
        // At most 300 dpi at the printed size: a printer's or PDF's finer resolution would only
        // make the file larger.
        c.most = QSize(int(std::ceil(size.width() * std::min(1.0, double(MostDpi) / m_dpiX))),
                       int(std::ceil(size.height() * std::min(1.0, double(MostDpi) / m_dpiY))));
        return c;
    }

    // The cell with its image decoded (or none: it cannot be read).
    void draw(const Cell &c)
    {
        if (c.image.isNull())
            unreadable(c.area);
        else
            m_canvas.drawImage(c.target, c.image);
        QStringList lines = captionLines(c.fields.value(1), c.band.width());
        for (const QString &line : {c.fields.value(2), c.fields.value(3)})
            if (!line.isEmpty()) lines << fitted(line, c.band.width());
        for (int i = 0; i < lines.size(); ++i)
            textLine(lines.at(i), c.band, c.textTop + i * LineStep);
    }

private:
    void unreadable(const QRect &area)
    {
        m_canvas.setPenWidth(ThinPenWidth(m_preview));
        const QPoint a = area.topLeft();
        const QPoint b(area.left() + area.width(), area.top());
        const QPoint c(area.left() + area.width(), area.top() + area.height());
        const QPoint d(area.left(), area.top() + area.height());
        m_canvas.drawLine(a, b);
        m_canvas.drawLine(b, c);
        m_canvas.drawLine(c, d);
        m_canvas.drawLine(d, a);
        const int w = m_canvas.fontTextWidth(m_font, Unreadable);
        const int h = m_font.pixelSize;
        m_canvas.drawClippedText(area.left() + std::max(0, (area.width() - w) / 2),
                                 area.top() + (area.height() - h) / 2, area, m_font, Unreadable);
    }

    int width(const QString &text) { return m_canvas.fontTextWidth(m_font, text); }

    // The caption's lines within the width: at most two, the second cut with "…" when more.
    QStringList captionLines(const QString &text, int room)
    {
        WrapRules rules;
        rules.measure = [this](const QString &s) { return width(s); };
        rules.width = room;
        rules.closingPunctuation = true;
        QStringList lines = wrapLines(text, 1 << 24, rules);
        if (lines.size() <= CaptionLines) return lines;
        QString last = lines.at(CaptionLines - 1) + lines.at(CaptionLines);
        lines = lines.mid(0, CaptionLines - 1);
        lines << fitted(last + QStringLiteral("…"), room);
        return lines;
    }

    // The line as it is when it fits, else cut and ended with "…".
    QString fitted(const QString &line, int room)
    {
        if (width(line) <= room) return line;
        QString cut = line;
        if (cut.endsWith(QStringLiteral("…"))) cut.chop(1);
        while (!cut.isEmpty() && width(cut + QStringLiteral("…")) > room)
            cut.chop(cut.size() > 1 && cut.at(cut.size() - 1).isLowSurrogate() ? 2 : 1);
        return cut + QStringLiteral("…");
    }

    void textLine(const QString &line, const QRect &band, double top)
    {
        const int left = band.left() + std::max(0, (band.width() - width(line)) / 2);
        const int y =
            truncInt(m_dpiY * (this->y(top) + LineStep * MMToInch / 2)) - m_font.pixelSize / 2;
        m_canvas.drawClippedText(left, y, band, m_font, line);
    }

    double x(double mm) const { return m_left + mm * MMToInch; }
    double y(double mm) const { return m_top + mm * MMToInch; }
    int unitX(double mm) const { return nearestInt(m_dpiX * x(mm)); }
    int unitY(double mm) const { return nearestInt(m_dpiY * y(mm)); }

    Canvas &m_canvas;
    bool m_preview;
    double m_top;
    double m_left;
    int m_dpiX;
    int m_dpiY;
    CanvasFont m_font;
};

} // namespace

int photosPerPageOf(const ReportEntries &entries)
{
    return entries.photosPerPage == 4 ? 4 : 2;
}

int photoPageCount(const ReportEntries &entries)
{
    const int per = photosPerPageOf(entries);
    return int((entries.photos.size() + per - 1) / per);
}

QList<QStringList> photoPages(const ReportEntries &entries, int firstPage, int lastPage)
{
    const int per = photosPerPageOf(entries);
    QList<QStringList> pages;
    for (int i = 0; i < entries.photos.size(); i += per) {
        const int n = firstPage + int(pages.size());
        QStringList page{pages.isEmpty() ? QStringLiteral("附：现场照片")
                                         : QStringLiteral("附：现场照片（续）"),
                         entries.number, QStringLiteral("第 %1 页 共 %2 页").arg(n).arg(lastPage),
                         QString::number(per)};
        for (int k = i; k < std::min<qsizetype>(i + per, entries.photos.size()); ++k)
            page << photoStrings(k, entries.photos.at(k));
        pages << page;
    }
    return pages;
}

QSize storedPhotoSize(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    return size.isValid() ? size : QSize();
}

QImage decodePrintedPhoto(const QByteArray &bytes, int quarterTurns, const QSize &most)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(DecodeLimitMB);
    // The stored bytes are upright; a turn is kept beside them.
    reader.setAutoTransform(false);
    const int turns = ((quarterTurns % 4) + 4) % 4;
    const QSize stored = reader.size();
    const QSize bound = turns % 2 != 0 ? most.transposed() : most;
    // A JPEG is decoded straight to the smaller size (its decoder scales as it goes, far
    // faster than decoding it whole), then turned.
    if (bound.isValid() && stored.isValid() &&
        (stored.width() > bound.width() || stored.height() > bound.height()))
        reader.setScaledSize(stored.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    const QImage image = reader.read();
    if (image.isNull() || turns == 0) return image;
    return image.transformed(QTransform().rotate(90.0 * turns));
}

void DrawPhotoPage(Canvas &canvas, bool IsPreview, double TopMargin, double LeftMargin, int DpiX,
                   int DpiY, const QStringList &strings, const PageSettings &settings,
                   const ReportEntries &entries)
{
    PhotoPainter p(canvas, IsPreview, TopMargin, LeftMargin, DpiX, DpiY);
    const double width = contentWidth(settings);
    p.header(strings, width);
    const int per = strings.value(3).toInt() == 4 ? 4 : 2;
    const int columns = per == 4 ? 2 : 1;
    const double room = contentRoom(settings);
    const double cellWidth = (width - Gap * (columns - 1)) / columns;
    const double cellHeight = (room - Gap) / 2;
    const int photos = int(std::min<qsizetype>(per, (strings.size() - HeaderFields) / PhotoFields));
    QList<Cell> cells;
    for (int i = 0; i < photos; ++i) {
        const QStringList fields = strings.mid(HeaderFields + i * PhotoFields, PhotoFields);
        const double x1 = (i % columns) * (cellWidth + Gap);
        const int row = i / columns;
        const double y1 = BodyTop + row * (cellHeight + Gap);
        cells << p.place(fields, photoOf(fields.value(0), entries), x1, y1, cellWidth, cellHeight);
    }
    decodeImages(cells);
    for (const Cell &c : std::as_const(cells))
        p.draw(c);
}
