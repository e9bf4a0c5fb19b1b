/*
 * Writes the counted figures out three ways: an .xlsx workbook through libxlsxwriter, a PDF, and
 * printed pages. The workbook is written at a SafeFile's temporary path and committed only after
 * libxlsxwriter closes it without error. On paper each grouping gets one A4 portrait page from
 * drawStatisticsPage, which puts a title, the scope line, a table cut to fit by firstGroups and a
 * hatched bar chart under it; drawAllPages walks a range of groupings, starting a new page between
 * them. The PDF and print commands catch any std::exception and show it through the prompter; the
 * workbook command runs inside guardedWithReason under its own heading.
 */
#include "StatisticsExport.h"

#include "AppError.h"
#include "AppState.h"
#include "AreaNumber.h"
#include "Canvas.h"
#include "DrawSetup.h"
#include "Guard.h"
#include "Print.h"
#include "PrinterSetup.h"
#include "Prompter.h"
#include "QtPrintDevice.h"
#include "SafeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>

namespace {

// The column headings shared by the workbook and the paper table; the first is left empty because
// each caller puts the grouping's label there. Built once, on first use.
const QStringList &headings()
{
    static const QStringList h = {QString(), QStringLiteral("份数"), QStringLiteral("占份数"),
                                  QStringLiteral("建筑面积（平方米）")};
    return h;
}

// The same fixed text for an area that the window shows, so paper and screen agree.
QString areaText(double area)
{
    return areanumber::fixedText(area);
}

// An area into the workbook's area column: a number, or the error for what is no finite number
// (a spreadsheet program refuses a workbook with infinity or NaN in a cell).
void writeArea(lxw_worksheet *sheet, lxw_row_t row, double value, lxw_format *format)
{
    if (std::isfinite(value))
        worksheet_write_number(sheet, row, 3, value, format);
    else
        worksheet_write_string(sheet, row, 3, areanumber::errorText().toUtf8().constData(), format);
}

// The share with one decimal: 3 of 8 reports gives 100 × 3 / 8 = "37.5%". With nothing counted it
// is "-", so there is never a division by zero.
QString shareText(qint64 part, qint64 all)
{
    return all > 0 ? QString::number(100.0 * double(part) / double(all), 'f', 1) + QLatin1Char('%')
                   : QStringLiteral("-");
}

// A column wide enough for its longest text: a Chinese character takes two widths.
double widthFor(const QStringList &texts)
{
    // Starts at 8, so no column is narrower than that. Code points from U+2E80 up count as two
    // widths: "危险等级" is 4 × 2 = 8, and with the margin of 2 the column is 10 wide.
    int widest = 8;
    for (const QString &t : texts) {
        int w = 0;
        for (const QChar c : t)
            w += c.unicode() >= 0x2E80 ? 2 : 1;
        widest = qMax(widest, w);
    }
    // Two widths of margin, and never more than 60, however long a key is.
    return qMin(60, widest + 2);
}

// Every libxlsxwriter call whose result matters goes through here, so a failure becomes an
// AppError that carries the library's own message.
void check(lxw_error error)
{
    if (error != LXW_NO_ERROR)
        throw AppError(
            QStringLiteral("写入工作簿失败（%1）。").arg(QString::fromUtf8(lxw_strerror(error))));
}

// `from` and `to` are Grouping indices, both included. A new page is started only between
// groupings, so a range of n groupings gives n pages.
void drawAllPages(PrintDevice &device, const stats::Figures &figures, const QString &title,
                  const QString &scope, int from, int to)
{
    for (int g = from; g <= to; ++g) {
        if (g > from) device.newPage();
        drawStatisticsPage(device.pageCanvas(), device.dpiX(), device.dpiY(),
                           device.printableArea(), figures, stats::Grouping(g), title, scope);
    }
}

// The one page setup every paper output here uses.
DeviceMode a4Portrait()
{
    DeviceMode mode;
    mode.orientation = DeviceMode::Portrait;
    mode.paperSize = DeviceMode::A4;
    return mode;
}

} // namespace

// The range is shown only when both ends are set; a scope with just one end reads as 全部日期. The
// window always sets both or neither.
QString scopeText(const stats::Scope &scope)
{
    QString text = scope.from && scope.to ? QStringLiteral("%1 至 %2")
                                                .arg(scope.from->toString(Qt::ISODate),
                                                     scope.to->toString(Qt::ISODate))
                                          : QStringLiteral("全部日期");
    if (scope.query) text += QStringLiteral("，查询结果中的鉴定报告");
    return text;
}

void writeStatisticsWorkbook(const QString &path, const stats::Figures &figures,
                             const QString &scope)
{
    // The workbook goes to the SafeFile's temporary path, named in the file system's encoding; the
    // file at `path` is replaced only by commit() at the end.
    SafeFile out(path);
    out.open();
    const QByteArray temp = QFile::encodeName(out.tempPath());
    lxw_workbook *book = workbook_new(temp.constData());
    // Each format belongs to the workbook and is freed when it closes. The share format shows a
    // fraction as a percentage, so 0.375 appears as 37.5%.
    if (!book) throw AppError(QStringLiteral("不能建立工作簿 %1。").arg(path));
    lxw_format *bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format *heading = workbook_add_format(book);
    format_set_bold(heading);
    format_set_bottom(heading, LXW_BORDER_THIN);
    lxw_format *area = workbook_add_format(book);
    format_set_num_format(area, "0.00");
    lxw_format *share = workbook_add_format(book);
    format_set_num_format(share, "0.0%");
    lxw_format *totalArea = workbook_add_format(book);
    format_set_num_format(totalArea, "0.00");
    format_set_bold(totalArea);

    for (int g = 0; g < stats::GroupingCount; ++g) {
        const auto grouping = stats::Grouping(g);
        const QByteArray name = stats::groupingLabel(grouping).toUtf8();
        // A sheet is named by its grouping's label. libxlsxwriter returns null for a name it
        // refuses, and the book is closed before throwing so that nothing of it is left open.
        lxw_worksheet *sheet = workbook_add_worksheet(book, name.constData());
        if (!sheet) {
            workbook_close(book);
            throw AppError(
                QStringLiteral("不能在工作簿中加入工作表“%1”。").arg(QString::fromUtf8(name)));
        }
        const QByteArray title =
            QStringLiteral("按%1统计鉴定报告").arg(stats::groupingLabel(grouping)).toUtf8();
        // Row 0 holds the title and row 1 the scope; row 2 stays empty, the headings are on row 3
        // and the groups start on row 4.
        worksheet_write_string(sheet, 0, 0, title.constData(), bold);
        worksheet_write_string(sheet, 1, 0, scope.toUtf8().constData(), nullptr);
        QStringList heads = headings();
        heads[0] = stats::groupingLabel(grouping);
        for (int c = 0; c < heads.size(); ++c)
            worksheet_write_string(sheet, 3, lxw_col_t(c), heads.at(c).toUtf8().constData(),
                                   heading);
        lxw_row_t row = 4;
        // Every text of column 0 (heading, groups and 合计) is collected so the column can be sized
        // to the longest.
        QStringList keys = {heads.at(0), QStringLiteral("合计")};
        // Every group is written here, unlike the window and the paper, which cut the list short.
        for (const stats::Group &group : figures.by(grouping)) {
            worksheet_write_string(sheet, row, 0, group.key.toUtf8().constData(), nullptr);
            worksheet_write_number(sheet, row, 1, double(group.reports), nullptr);
            // Stored as a fraction for the percent format, and 0 when nothing was counted.
            worksheet_write_number(
                sheet, row, 2,
                figures.reports > 0 ? double(group.reports) / double(figures.reports) : 0.0, share);
            writeArea(sheet, row, group.area, area);
            keys << group.key;
            ++row;
        }
        // The total line has no share cell: it would always be 100%.
        worksheet_write_string(sheet, row, 0, "合计", bold);
        worksheet_write_number(sheet, row, 1, double(figures.reports), bold);
        writeArea(sheet, row, figures.area, totalArea);
        worksheet_set_column(sheet, 0, 0, widthFor(keys), nullptr);
        worksheet_set_column(sheet, 1, 2, 10, nullptr);
        worksheet_set_column(sheet, 3, 3, 20, nullptr);
    }
    // workbook_close is what writes the file, so its error must be checked before the commit makes
    // the file real.
    check(workbook_close(book));
    out.commit();
}

namespace {

// Lengths on a page: millimetres into the canvas's units.
struct PageUnits
{
    // 25.4 mm to the inch, truncated to whole units: at 300 dpi, 15 mm gives int(15 × 300 / 25.4)
    // = int(177.17) = 177.
    int dpiX, dpiY;
    int x(double mm) const { return int(mm * dpiX / 25.4); }
    int y(double mm) const { return int(mm * dpiY / 25.4); }
};

// The lines of a grouping's table: headings, as many groups as fit (the rest summed up in one
// line) and the total.
QVector<QStringList> tableLines(const stats::Figures &figures, stats::Grouping grouping,
                                int maxLines)
{
    // At most maxLines + 2 lines: the heading, what firstGroups keeps (the rest summed in its last
    // line) and the total. The total's share is 100.0% whenever anything was counted.
    const QVector<stats::Group> &groups = figures.by(grouping);
    QVector<QStringList> lines;
    lines << QStringList{stats::groupingLabel(grouping), headings().at(1), headings().at(2),
                         headings().at(3)};
    for (const stats::Group &g : stats::firstGroups(groups, maxLines))
        lines << QStringList{g.key, QString::number(g.reports),
                             shareText(g.reports, figures.reports), areaText(g.area)};
    lines << QStringList{QStringLiteral("合计"), QString::number(figures.reports),
                         shareText(figures.reports, figures.reports), areaText(figures.area)};
    return lines;
}

// The table with its rules from `top`; returns its bottom.
int drawTable(Canvas &canvas, const PageUnits &u, int left, int top,
              const QVector<QStringList> &lines, const CanvasFont &font)
{
    // Rows are 7 mm high; the four columns are 60, 30, 30 and 45 mm, 165 mm in all.
    const int rowHeight = u.y(7);
    const int widths[] = {u.x(60), u.x(30), u.x(30), u.x(45)};
    const int right = left + widths[0] + widths[1] + widths[2] + widths[3];
    // Each row draws only its top rule. The bottom rule and the column rules follow the loop, once
    // the table's height is known.
    for (int r = 0; r < lines.size(); ++r) {
        const int rowTop = top + r * rowHeight;
        canvas.drawLine(QPoint(left, rowTop), QPoint(right, rowTop));
        int cellLeft = left;
        for (int c = 0; c < 4; ++c) {
            const QString &text = lines.at(r).at(c);
            const int w = canvas.fontTextWidth(font, text);
            // The name from the left, the figures to the right.
            const int textLeft = c == 0 ? cellLeft + u.x(2) : cellLeft + widths[c] - u.x(2) - w;
            // Centred in the row by the text's own height and clipped to its cell.
            canvas.drawClippedText(textLeft, rowTop + (rowHeight - canvas.textHeight(text)) / 2,
                                   QRect(cellLeft, rowTop, widths[c], rowHeight), font, text);
            cellLeft += widths[c];
        }
    }
    const int bottom = top + int(lines.size()) * rowHeight;
    canvas.drawLine(QPoint(left, bottom), QPoint(right, bottom));
    int column = left;
    // Five vertical rules close four columns.
    for (int c = 0; c <= 4; ++c) {
        canvas.drawLine(QPoint(column, top), QPoint(column, bottom));
        if (c < 4) column += widths[c];
    }
    return bottom;
}

// A bar's name in lines no wider than `width` (at most three; a name too long for them is cut
// in the last).
QStringList nameLines(Canvas &canvas, const CanvasFont &font, const QString &name, int width)
{
    // Fills lines one character at a time and starts a new line when the next character would
    // overflow, as long as fewer than three lines exist. A character is always put on a line that
    // is still empty, even when it alone is too wide. From the third line on, the rest of the name
    // piles onto it and the caller's clip cuts it. A name of ten equal characters with room for
    // four gives lines of 4, 4 and 2.
    QStringList lines{QString()};
    for (const QChar c : name) {
        if (!lines.constLast().isEmpty() &&
            canvas.fontTextWidth(font, lines.constLast() + c) > width && lines.size() < 3)
            lines << QString();
        lines.last() += c;
    }
    return lines;
}

// The counts of the first groups (the rest in one bar) as outlined, hatched bars with their
// count above and their name below, between `top` and `bottom`.
void drawBars(Canvas &canvas, const PageUnits &u, QRect area, const QVector<stats::Group> &all,
              const CanvasFont &font)
{
    // At most 20 bars: 19 groups and one for the rest.
    const QVector<stats::Group> groups = stats::firstGroups(all, 20);
    const int shown = int(groups.size());
    if (shown == 0) return;
    const int baseLine = area.bottom() - u.y(13); // room for a name over three lines
    // Starting at 1 keeps the scaling below from dividing by zero when every count is 0.
    qint64 most = 1;
    for (int i = 0; i < shown; ++i)
        most = qMax(most, groups.at(i).reports);
    // Each group gets an equal slot of the width; its bar is 60% of the slot, at least one unit,
    // and centred in it.
    const int slot = area.width() / shown;
    const int barWidth = qMax(1, slot * 6 / 10);
    canvas.drawLine(QPoint(area.left(), baseLine), QPoint(area.right(), baseLine));
    canvas.setFont(font);
    for (int i = 0; i < shown; ++i) {
        const stats::Group &g = groups.at(i);
        const int slotLeft = area.left() + i * slot;
        const int barLeft = slotLeft + (slot - barWidth) / 2;
        // The tallest bar stops 6 mm below the area's top to leave room for its count. The others
        // are scaled to it: with a largest count of 20, a group of 5 gets a quarter of that
        // height.
        const int height =
            int(double(baseLine - area.top() - u.y(6)) * double(g.reports) / double(most));
        const int barTop = baseLine - height;
        if (height > 0) {
            canvas.drawLine(QPoint(barLeft, barTop), QPoint(barLeft + barWidth, barTop));
            canvas.drawLine(QPoint(barLeft, barTop), QPoint(barLeft, baseLine));
            canvas.drawLine(QPoint(barLeft + barWidth, barTop),
                            QPoint(barLeft + barWidth, baseLine));
            // Vertical hatch lines every 1.5 mm inside the bar's outline.
            for (int h = barLeft + u.x(1.5); h < barLeft + barWidth; h += u.x(1.5))
                canvas.drawLine(QPoint(h, barTop), QPoint(h, baseLine));
        }
        // The count is drawn even for a bar of no height; it then sits just above the base line.
        const QString count = QString::number(g.reports);
        canvas.drawText(barLeft + (barWidth - canvas.textWidth(count)) / 2,
                        barTop - canvas.textHeight(count) - u.y(1), count);
        // A name wider than its bar's room goes over lines rather than being cut.
        int lineTop = baseLine + u.y(1);
        for (const QString &line : nameLines(canvas, font, g.key, slot - u.x(1))) {
            const int lineWidth = canvas.fontTextWidth(font, line);
            const int lineHeight = canvas.textHeight(line);
            // The line is centred in its slot; one wider than the slot starts at the slot's left
            // edge and is cut by the clip.
            canvas.drawClippedText(slotLeft + qMax(0, (slot - lineWidth) / 2), lineTop,
                                   QRect(slotLeft, lineTop, slot, lineHeight), font, line);
            lineTop += lineHeight;
        }
    }
}

} // namespace

// Margins are 15 mm on each side and at the top; font sizes are in points, turned into pixels for
// DpiY. The pen is one unit wide for each 150 dpi: 600 dpi gives 4.
void drawStatisticsPage(Canvas &canvas, int DpiX, int DpiY, QSize page,
                        const stats::Figures &figures, stats::Grouping grouping,
                        const QString &title, const QString &scope)
{
    const PageUnits u{DpiX, DpiY};
    const int left = u.x(15);
    const int right = page.width() - u.x(15);
    int top = u.y(15);
    const CanvasFont titleFont{QStringLiteral("黑体"), true, fontPixelSize(16, DpiY)};
    const CanvasFont textFont{QStringLiteral("宋体"), false, fontPixelSize(10, DpiY)};
    const CanvasFont smallFont{QStringLiteral("宋体"), false, fontPixelSize(8, DpiY)};
    canvas.setPenWidth(qMax(1, DpiX / 150));

    // Title and what the figures cover.
    canvas.setFont(titleFont);
    const QString heading = QStringLiteral("按%1统计鉴定报告").arg(stats::groupingLabel(grouping));
    // The title is centred between the margins.
    canvas.drawText((left + right - canvas.textWidth(heading)) / 2, top, heading);
    top += canvas.textHeight(heading) + u.y(3);
    canvas.setFont(textFont);
    const QString about = title + QStringLiteral("　") + scope;
    // The line about the figures is held to one 8 mm row and cut when it is longer.
    canvas.drawClippedText(left, top, QRect(left, top, right - left, u.y(8)), textFont, about);
    top += canvas.textHeight(about) + u.y(4);

    // As many table lines as leave room for the chart below.
    const int chartHeight = u.y(75);
    // The height left after the chart (75 mm) and 25 mm more, in 7 mm rows, less the heading and
    // total lines, with at least 3 groups. With about 190 mm below the scope line, (190 − 75 − 25)
    // / 7 = 12 rows, so 10 groups.
    const int maxLines = qMax(3, (page.height() - top - chartHeight - u.y(25)) / u.y(7) - 2);
    const int tableBottom =
        drawTable(canvas, u, left, top, tableLines(figures, grouping, maxLines), textFont);
    // The chart starts 12 mm below the table and spans the full width between the margins.
    drawBars(canvas, u, QRect(left, tableBottom + u.y(12), right - left, chartHeight),
             figures.by(grouping), smallFont);
}

void exportStatisticsWorkbook(QWidget *, const stats::Figures &figures, const stats::Scope &scope)
{
    // The parent widget goes unused. An empty file name means the user cancelled, and nothing is
    // written.
    guardedWithReason(
        [&] {
            const QString file =
                askOutputFile(QStringLiteral("导出Excel"), QStringLiteral("鉴定报告统计.xlsx"),
                              QStringLiteral("Excel工作簿 (*.xlsx)"), QStringLiteral("xlsx"));
            if (!file.isEmpty()) writeStatisticsWorkbook(file, figures, scopeText(scope));
        },
        QStringLiteral("导出Excel错误!"));
}

void exportStatisticsPdf(const stats::Figures &figures, const stats::Scope &scope,
                         const QString &title)
{
    // The device exists before the try so that the handler can abort a document already begun.
    QtPrintDevice device(pdfPrinterDisplayName(), QString());
    try {
        const QString file =
            askOutputFile(QStringLiteral("导出PDF"), QStringLiteral("鉴定报告统计.pdf"),
                          QStringLiteral("PDF文件 (*.pdf)"), QStringLiteral("pdf"));
        // A cancelled choice leaves before any document is begun.
        if (file.isEmpty()) return;
        device.setDeviceMode(a4Portrait());
        device.beginDocument(title, file);
        drawAllPages(device, figures, title, scopeText(scope), 0, stats::GroupingCount - 1);
        device.endDocument();
    } catch (const std::exception &e) {
        // The document is aborted whichever step failed, before the failure is shown.
        device.abortDocument();
        prompter().error(QStringLiteral("导出PDF错误!\n") + failureText(e));
    }
}

void printStatistics(const stats::Figures &figures, const stats::Scope &scope, const QString &title)
{
    // Nothing happens without a ready printer.
    if (!printerReady()) return;
    AppPrinter &printer = appPrinter();
    try {
        Prompter::PrintRequest request =
            printRequestFor(stats::GroupingCount, QStringLiteral("鉴定报告统计"));
        if (!prompter().printDialog(request)) return;
        printer.selectPrinter(request.printer);
        // At least one copy, whatever the dialog returns.
        printer.copies = qMax(1, request.copies);
        PrintDevice &device = printer.device();
        device.setDeviceMode(a4Portrait());
        QString file = request.outputFile;
        // A device that writes a file asks for a name when the dialog gave none; cancelling that
        // ends the command.
        if (device.writesFile() && file.isEmpty()) {
            file = askOutputFile(QStringLiteral("保存PDF文件"), QStringLiteral("鉴定报告统计.pdf"),
                                 QStringLiteral("PDF文件 (*.pdf)"), QStringLiteral("pdf"));
            if (file.isEmpty()) return;
        }
        // Pages are groupings, counted from 1 in the dialog and from 0 here; `to` is never below
        // `from`. Pages 2 to 4 give indices 1 to 3: Structure, Purpose and Month.
        const int from = request.allPages ? 0 : qBound(1, request.fromPage, 5) - 1;
        const int to = request.allPages
                           ? stats::GroupingCount - 1
                           : qBound(from + 1, request.toPage, stats::GroupingCount) - 1;
        device.beginDocument(title, file);
        // Copies are made by drawing the pages again inside the one document, with a new page
        // between copies.
        for (int copy = 0; copy < printer.copies; ++copy) {
            if (copy > 0) device.newPage();
            drawAllPages(device, figures, title, scopeText(scope), from, to);
        }
        device.endDocument();
    } catch (const std::exception &e) {
        // Only a busy printer has a document to abort.
        if (printer.busy()) printer.device().abortDocument();
        prompter().error(QStringLiteral("打印统计错误!\n") + failureText(e));
    }
}
