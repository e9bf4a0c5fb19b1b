#include "GradingPage.h"

#include "DrawPage.h"
#include "DrawSetup.h"
#include "FormPage.h"
#include "Gbk.h"
#include "PageFiles.h"
#include "PageSettings.h"
#include "PainterCanvas.h"

#include <QFontMetricsF>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Lengths in mm.
constexpr double LineStep = 4.5;      // a text line of a row
constexpr double RowPad = 1.0;        // above and below a row's lines together
constexpr double HeadingHeight = 6.0; // a section heading
constexpr double TitleHeight = 10.0;  // the title band
constexpr double BodyTop = 17.0;      // below the top margin: title band and page line above
constexpr double CellPad = 1.0;       // left and right of a cell's text
constexpr double WidthFor = 180.0;    // the fixed column widths are for this much room
constexpr double NumberWidth = 11.0;  // a member's running number
constexpr int CellPoints = 9;
constexpr int HeadingPoints = 10;
// Printer fonts are sized in whole units, up to about 3 % larger than their points at a coarse
// resolution: lines are broken that much short of the cell.
constexpr double WrapShare = 0.97;

// The first character of a row's string says what the row is; its cells follow, separated by
// tabs, each cell's lines by line feeds.
enum RowCode : char
{
    Heading = 'h',
    Pair = 'p',
    Text = 't',
    LayerHead = 'K',
    LayerRow = 'k',
    MemberHead = 'M',
    MemberRow = 'm'
};

bool isHeader(char code)
{
    return code == LayerHead || code == MemberHead;
}

bool isTableRow(char code)
{
    return code == LayerRow || code == MemberRow;
}

double scaleOf(double width)
{
    return std::min(1.0, width / WidthFor);
}

// The widths of a row's columns across the page's width.
QList<double> columnWidths(char code, int cells, double width)
{
    const double s = scaleOf(width);
    switch (code) {
    case Pair:
        return {30 * s, width - 30 * s};
    case LayerHead:
    case LayerRow: {
        const int kinds = std::max(1, cells - 3);
        QList<double> w{18 * s};
        for (int i = 0; i < kinds; ++i)
            w << (width - 46 * s) / kinds;
        w << 17 * s << 11 * s;
        return w;
    }
    case MemberHead:
    case MemberRow: {
        // The running number keeps room for four digits on any paper.
        QList<double> w{NumberWidth};
        double used = NumberWidth;
        for (const double f : {14.0, 22.0, 20.0, 12.0, 32.0}) {
            w << f * s;
            used += f * s;
        }
        w << width - used;
        return w;
    }
    default:
        return {width};
    }
}

TextAlign alignOf(char code, int column)
{
    switch (code) {
    case LayerHead:
    case LayerRow:
    case MemberHead:
        return AlignCenter;
    case MemberRow:
    case Pair:
        return column == 0 ? AlignCenter : AlignLeft;
    default:
        return AlignLeft;
    }
}

CanvasFont cellFontOf(int pixelSize)
{
    CanvasFont font;
    font.family = QStringLiteral("宋体");
    font.pixelSize = pixelSize;
    return font;
}

// Text widths in hundredths of a mm in the cell font, from the font's own advances at a large
// size (no rounding to device pixels), a character at a time: Chinese text is not kerned.
class Measure
{
public:
    Measure()
        : m_metrics(PainterCanvas::qtFont(cellFontOf(EmUnits))),
          m_scale(CellPoints * 25.4 / 72.0 * 100.0 / EmUnits)
    {
    }

    int width(const QString &text)
    {
        double sum = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size();
            if (pair) {
                sum += m_metrics.horizontalAdvance(text.mid(i, 2));
                ++i;
                continue;
            }
            const char16_t c = text.at(i).unicode();
            auto it = m_advances.constFind(c);
            if (it == m_advances.cend())
                it = m_advances.insert(c, m_metrics.horizontalAdvance(QString(text.at(i))));
            sum += it.value();
        }
        return static_cast<int>(std::ceil(sum * m_scale));
    }

private:
    static constexpr int EmUnits = 1000;
    QFontMetricsF m_metrics;
    double m_scale;
    QHash<char16_t, double> m_advances;
};

// A user's text as cell text: its own line breaks kept as lines, no tabs.
QString plain(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

// A row before it is wrapped: its code and its cells' texts.
struct SheetRow
{
    char code;
    QStringList cells;
};

void addStageOne(QList<SheetRow> &rows, const GradingSheet &s)
{
    rows << SheetRow{Heading, {QStringLiteral("一、地基危险性鉴定（第一阶段）")}};
    rows << SheetRow{Pair, {QStringLiteral("地基"), s.groundVerdict}};
    for (const GradingSheet::Sign &sign : s.groundSigns)
        rows << SheetRow{Pair, {sign.clause, sign.text}};
    if (!s.groundNote.trimmed().isEmpty())
        rows << SheetRow{Pair, {QStringLiteral("说明"), s.groundNote}};
}

void addStageTwo(QList<SheetRow> &rows, const GradingSheet &s)
{
    if (!s.direct.isEmpty()) {
        rows << SheetRow{Heading, {QStringLiteral("二、直接评定（第二阶段）")}};
        for (const QString &line : s.direct)
            rows << SheetRow{Text, {line}};
        return;
    }
    rows << SheetRow{Heading, {QStringLiteral("二、构件、楼层和房屋危险性鉴定（第二阶段）")}};
    rows << SheetRow{LayerHead,
                     QStringList{QStringLiteral("层")} + s.kinds +
                         QStringList{QStringLiteral("Rf/Rsi\n（%）"), QStringLiteral("等级")}};
    rows << SheetRow{LayerRow, QStringList{QStringLiteral("权重")} + s.weights +
                                   QStringList{QString(), QString()}};
    for (const GradingSheet::Layer &layer : s.layers)
        rows << SheetRow{LayerRow, QStringList{layer.name} + layer.cells +
                                       QStringList{layer.ratio, layer.grade}};
    if (!s.whole.isEmpty())
        rows << SheetRow{Pair, {QStringLiteral("整体结构 R"), s.whole + QStringLiteral("%")}};
    if (!s.tableNote.trimmed().isEmpty()) rows << SheetRow{Text, {s.tableNote}};
}

void addResultAndMembers(QList<SheetRow> &rows, const GradingSheet &s)
{
    rows << SheetRow{Heading, {QStringLiteral("三、评定结果")}};
    if (!s.rule.isEmpty()) rows << SheetRow{Pair, {QStringLiteral("评定依据"), s.rule}};
    rows << SheetRow{Pair, {QStringLiteral("危险性等级"), s.grade}};
    if (!s.meaning.isEmpty()) rows << SheetRow{Pair, {QStringLiteral("等级含义"), s.meaning}};

    rows << SheetRow{Heading, {QStringLiteral("四、危险构件（共 %1 个）").arg(s.members.size())}};
    if (s.members.isEmpty()) {
        rows << SheetRow{Text, {QStringLiteral("无危险构件。")}};
        return;
    }
    rows << SheetRow{MemberHead,
                     {QStringLiteral("序号"), QStringLiteral("层"), QStringLiteral("构件类别"),
                      QStringLiteral("位置"), QStringLiteral("材料"),
                      QStringLiteral("危险点（条款）"), QStringLiteral("危险状态描述")}};
    for (int i = 0; i < s.members.size(); ++i) {
        const GradingSheet::Member &m = s.members.at(i);
        rows << SheetRow{
            MemberRow,
            {QString::number(i + 1), m.layer, m.kind, m.position, m.material, m.signs, m.state}};
    }
}

// A row laid out: its string and its height.
struct PlacedRow
{
    char code;
    QString text;
    double height;
};

double heightOf(char code, const QList<QStringList> &cells)
{
    if (code == Heading) return HeadingHeight;
    qsizetype lines = 1;
    for (const QStringList &cell : cells)
        lines = std::max(lines, cell.size());
    return double(lines) * LineStep + RowPad;
}

QString encodeRow(char code, const QList<QStringList> &cells)
{
    QStringList parts;
    for (const QStringList &cell : cells)
        parts << cell.join(QLatin1Char('\n'));
    return QString(QLatin1Char(code)) + parts.join(QLatin1Char('\t'));
}

// Leaves the cell at most `lines` lines, the last one ending in "…" when lines were dropped.
void cutCell(QStringList &cell, qsizetype lines)
{
    if (cell.size() <= lines) return;
    cell = cell.mid(0, std::max<qsizetype>(1, lines));
    QString &last = cell.last();
    if (!last.isEmpty()) last.chop(last.at(last.size() - 1).isLowSurrogate() ? 2 : 1);
    last += QStringLiteral("…");
}

// A row that would not fit on a page, or into its page file string, loses its last lines.
void fitRow(QList<QStringList> &cells, qsizetype maxLines)
{
    for (QStringList &cell : cells)
        cutCell(cell, maxLines);
    while (gbk::encode(encodeRow(MemberRow, cells)).size() > PageFileStringLimit) {
        auto longest = std::max_element(
            cells.begin(), cells.end(),
            [](const QStringList &a, const QStringList &b) { return a.size() < b.size(); });
        if (longest->size() <= 1) {
            // One line each and still too long: the longest line is cut.
            auto widest = std::max_element(cells.begin(), cells.end(),
                                           [](const QStringList &a, const QStringList &b) {
                                               return a.value(0).size() < b.value(0).size();
                                           });
            widest->first().chop(std::max<qsizetype>(1, widest->first().size() / 4));
            continue;
        }
        cutCell(*longest, longest->size() - 1);
    }
}

class Wrapper
{
public:
    explicit Wrapper(double width) : m_width(width) {}

    QStringList wrap(const QString &text, double columnWidth)
    {
        WrapRules rules;
        rules.measure = [this](const QString &s) { return m_measure.width(s); };
        rules.width = static_cast<int>((columnWidth - 2 * CellPad) * WrapShare * 100);
        rules.closingPunctuation = true;
        QStringList out;
        for (const QString &part : plain(text).split(QLatin1Char('\n'))) {
            const QStringList lines = wrapLines(part, 1 << 24, rules);
            out << (lines.isEmpty() ? QStringList{QString()} : lines);
        }
        return out;
    }

    PlacedRow place(const SheetRow &row, double room)
    {
        const QList<double> widths = columnWidths(row.code, int(row.cells.size()), m_width);
        QList<QStringList> cells;
        for (int i = 0; i < row.cells.size(); ++i) {
            if (row.code == Heading)
                cells << QStringList{
                    plain(row.cells.at(i)).replace(QLatin1Char('\n'), QLatin1Char(' '))};
            else
                cells << wrap(row.cells.at(i), widths.value(i, m_width));
        }
        if (isHeader(row.code)) m_header = heightOf(row.code, cells);
        if (!isTableRow(row.code) && !isHeader(row.code)) m_header = 0;
        const double own = isTableRow(row.code) ? room - m_header : room;
        fitRow(cells, std::max<qsizetype>(1, qsizetype((own - RowPad) / LineStep)));
        return {row.code, encodeRow(row.code, cells), heightOf(row.code, cells)};
    }

private:
    double m_width;
    double m_header = 0; // height of the table header a table row repeats on a new page
    Measure m_measure;
};

// Rows onto pages of `room` mm: a heading or a table header stays with the row after it, and a
// table going on on a new page gets its header again.
QList<QStringList> paginate(const QList<PlacedRow> &rows, double room)
{
    QList<QStringList> pages;
    QStringList page;
    double used = 0;
    const PlacedRow *header = nullptr;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const PlacedRow &row = rows.at(i);
        if (!isTableRow(row.code)) header = nullptr;
        double need = row.height;
        for (qsizetype k = i;
             k + 1 < rows.size() && (rows.at(k).code == Heading || isHeader(rows.at(k).code)); ++k)
            need += rows.at(k + 1).height;
        if (!page.isEmpty() && used + need > room) {
            pages << page;
            page.clear();
            used = 0;
            if (header) {
                page << header->text;
                used += header->height;
            }
        }
        page << row.text;
        used += row.height;
        if (isHeader(row.code)) header = &row;
    }
    pages << page;
    return pages;
}

double contentWidth(const PageSettings &s)
{
    return std::max(1, s.PageWidth - s.LeftMargin - s.RightMargin);
}

double contentRoom(const PageSettings &s)
{
    // At least a few lines, however the margins are set: each page holds something.
    return std::max(LineStep * 3 + RowPad,
                    double(s.PageHeight - s.TopMargin - s.BottomMargin) - BodyTop);
}

} // namespace

QList<QStringList> gradingPages(const GradingSheet &sheet, const PageSettings &settings,
                                const QString &fileNo, int firstPage, int pagesAfter)
{
    QList<SheetRow> rows;
    addStageOne(rows, sheet);
    addStageTwo(rows, sheet);
    addResultAndMembers(rows, sheet);
    const double room = contentRoom(settings);
    Wrapper wrapper(contentWidth(settings));
    QList<PlacedRow> placed;
    placed.reserve(rows.size());
    for (const SheetRow &row : std::as_const(rows))
        placed << wrapper.place(row, room);

    const QList<QStringList> bodies = paginate(placed, room);
    const int last = firstPage + int(bodies.size()) - 1 + pagesAfter;
    QList<QStringList> pages;
    for (int i = 0; i < bodies.size(); ++i) {
        const QString title = i == 0 ? QStringLiteral("房屋危险性鉴定计算表")
                                     : QStringLiteral("房屋危险性鉴定计算表（续）");
        const QString pageLine = QStringLiteral("第 %1 页 共 %2 页").arg(firstPage + i).arg(last);
        pages << (QStringList{title, fileNo, pageLine} + bodies.at(i));
    }
    return pages;
}

namespace {

// Draws the sheet's rows in mm from the top-left corner of the page's content.
class SheetPainter
{
public:
    SheetPainter(Canvas &canvas, bool preview, double top, double left, int dpiX, int dpiY,
                 double width, double paperHeight)
        : m_canvas(canvas), m_preview(preview), m_top(top), m_left(left), m_dpiX(dpiX),
          m_dpiY(dpiY), m_width(width), m_paperHeight(paperHeight)
    {
    }

    void header(const QString &title, const QString &fileNo, const QString &pageLine)
    {
        SetFont(m_canvas, QStringLiteral("黑体"), FontStyle::Regular, 18, m_preview, m_dpiX,
                m_dpiY);
        DrawText(m_canvas, title, AlignCenter, x(0), y(0), x(m_width), y(TitleHeight), m_dpiX,
                 m_dpiY);
        SetFont(m_canvas, QStringLiteral("宋体"), FontStyle::Regular, 10, m_preview, m_dpiX,
                m_dpiY);
        DrawText(m_canvas, fileNo, AlignLeft, x(0), y(TitleHeight + 1), x(m_width), y(BodyTop - 1),
                 m_dpiX, m_dpiY);
        DrawText(m_canvas, pageLine, AlignRight, x(0), y(TitleHeight + 1), x(m_width),
                 y(BodyTop - 1), m_dpiX, m_dpiY);
    }

    // Draws a row from y1; returns where it ends.
    double row(const QString &text, double y1, bool first)
    {
        const char code = text.isEmpty() ? char(Text) : text.at(0).toLatin1();
        const QStringList parts = text.mid(1).split(QLatin1Char('\t'));
        QList<QStringList> cells;
        for (const QString &part : parts)
            cells << part.split(QLatin1Char('\n'));
        const double y2 = y1 + heightOf(code, cells);
        hline(y1, 0, m_width, first);
        if (code == Heading) {
            borders(y1, y2);
            SetFont(m_canvas, QStringLiteral("黑体"), FontStyle::Bold, HeadingPoints, m_preview,
                    m_dpiX, m_dpiY);
            DrawText(m_canvas, parts.value(0), AlignLeft, x(CellPad), y(y1 + 1),
                     x(m_width - CellPad), y(y2 - 0.5), m_dpiX, m_dpiY);
        } else {
            cellsOf(code, cells, y1, y2);
        }
        hline(y2, 0, m_width, false);
        return y2;
    }

    void closeTable(double y) { hline(y, 0, m_width, true); }

private:
    void cellsOf(char code, const QList<QStringList> &cells, double y1, double y2)
    {
        const QList<double> widths = columnWidths(code, int(cells.size()), m_width);
        const CanvasFont font = cellFontOf(fontPixelSize(CellPoints, m_dpiY));
        m_canvas.setFont(font);
        const int cellHeight = m_canvas.textHeight(QStringLiteral("国"));
        double x1 = 0;
        for (int i = 0; i < cells.size(); ++i) {
            const double x2 = i + 1 == cells.size() ? m_width : x1 + widths.value(i);
            vline(x1, y1, y2, i == 0);
            vline(x2, y1, y2, i + 1 == cells.size());
            const QRect clip(unitX(x1 + CellPad / 2), unitY(y1),
                             unitX(x2 - CellPad / 2) - unitX(x1 + CellPad / 2),
                             unitY(y2) - unitY(y1));
            const QStringList &lines = cells.at(i);
            for (int k = 0; k < lines.size() && y1 + k * LineStep < m_paperHeight; ++k) {
                const double band = y1 + RowPad / 2 + k * LineStep;
                const int top =
                    truncInt(m_dpiY * (y(band) + LineStep * MMToInch / 2)) - cellHeight / 2;
                textIn(lines.at(k), alignOf(code, i), x1, x2, top, clip, font);
            }
            x1 = x2;
        }
    }

    void textIn(const QString &line, TextAlign align, double x1, double x2, int top,
                const QRect &clip, const CanvasFont &font)
    {
        if (line.isEmpty()) return;
        int left = unitX(x1 + CellPad);
        if (align != AlignLeft) {
            const int w = m_canvas.fontTextWidth(font, line);
            const int room = unitX(x2 - CellPad) - left;
            left += align == AlignCenter ? (room - w) / 2 : room - w;
            left = std::max(left, clip.left());
        }
        m_canvas.drawClippedText(left, top, clip, font, line);
    }

    void hline(double yMm, double x1, double x2, bool thick)
    {
        pen(thick);
        DrawLine(m_canvas, m_dpiX, m_dpiY, x(x1), y(yMm), x(x2), y(yMm));
    }
    void vline(double xMm, double y1, double y2, bool thick)
    {
        pen(thick);
        DrawLine(m_canvas, m_dpiX, m_dpiY, x(xMm), y(y1), x(xMm), y(y2));
    }
    void borders(double y1, double y2)
    {
        vline(0, y1, y2, true);
        vline(m_width, y1, y2, true);
    }
    void pen(bool thick)
    {
        m_canvas.setPenWidth(thick ? ThickPenWidth(m_preview) : ThinPenWidth(m_preview));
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
    double m_width;
    double m_paperHeight; // lines below it are not drawn
};

} // namespace

void DrawGradingPage(Canvas &canvas, bool IsPreview, double TopMargin, double LeftMargin, int DpiX,
                     int DpiY, const QStringList &strings, const PageSettings &settings)
{
    SheetPainter p(canvas, IsPreview, TopMargin, LeftMargin, DpiX, DpiY, contentWidth(settings),
                   settings.PageHeight);
    p.header(strings.value(0), strings.value(1), strings.value(2));
    double y = BodyTop;
    // Rows past the paper (only a damaged page file has them) are not drawn.
    for (qsizetype i = 3; i < strings.size() && y < settings.PageHeight; ++i)
        y = p.row(strings.at(i), y, i == 3);
    if (strings.size() > 3) p.closeTable(y);
}
