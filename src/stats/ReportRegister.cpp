/*
 * Lays out the register of reports as pages of a table in a device's own units and shows them in a
 * dialog that previews, prints or exports them. The reportregister functions turn millimetre sizes
 * into device pixels from the given dpi and page size, so the number of lines per page, the page
 * count and each drawn page follow one device. The window keeps the dpi and printable area of the
 * device chosen in printerChoice (paginateFor). showPage scales that page into an image, and
 * printRegister and exportPdf redraw every page on the real device after setting A4 portrait
 * paper, working the page count out again from that device.
 */
#include "ReportRegister.h"

#include "AppError.h"
#include "AppState.h"
#include "AreaNumber.h"
#include "Canvas.h"
#include "DrawSetup.h"
#include "Guard.h"
#include "PainterCanvas.h"
#include "Print.h"
#include "PrinterSetup.h"
#include "Prompter.h"
#include "QtPrintDevice.h"
#include "WindowPlacement.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

namespace reportregister {

namespace {

// Converts millimetres to device pixels, truncating: at 600 dpi, 7 mm is int(7 * 600 / 25.4) =
// int(165.35) = 165.
struct Units
{
    int dpiX, dpiY;
    int x(double mm) const { return int(mm * dpiX / 25.4); }
    int y(double mm) const { return int(mm * dpiY / 25.4); }
};

// The height of every row, the headings and the totals line included.
constexpr double RowMm = 7;
// 180 mm in all; the grade's column holds "计算表有误" whole.
constexpr double ColumnsMm[] = {28, 30, 57, 24, 21, 20};
constexpr double TopMm = 15;
constexpr double HeaderMm = 26; // title, the count, the headings
constexpr double FooterMm = 15;

// In the order of ColumnsMm and cellsOf(): drawRow() reads exactly six cells from each list.
const QStringList &headings()
{
    static const QStringList h = {QStringLiteral("编号"),     QStringLiteral("委托人"),
                                  QStringLiteral("房屋地址"), QStringLiteral("鉴定日期"),
                                  QStringLiteral("危险等级"), QStringLiteral("建筑面积")};
    return h;
}

// An invalid appraisal date leaves its cell empty rather than printing an invalid date's text.
QStringList cellsOf(const stats::RegisterLine &line)
{
    return {
        line.fileNo,  line.client,
        line.address, line.appraised.isValid() ? line.appraised.toString(Qt::ISODate) : QString(),
        line.grade,   areanumber::fixedText(line.area)};
}

// Draws the left border of each cell, the right border after the last cell, and the bottom line.
// No top line is drawn: the previous row's bottom supplies it, and drawPage() draws the line above
// the headings.
void drawRow(Canvas &canvas, const Units &u, int left, int top, const QStringList &cells,
             const CanvasFont &font)
{
    int cellLeft = left;
    const int height = u.y(RowMm);
    for (int c = 0; c < 6; ++c) {
        const int width = u.x(ColumnsMm[c]);
        const QString &text = cells.at(c);
        // Areas to the right, the rest from the left.
        const int textLeft = c == 5 ? cellLeft + width - u.x(1.5) - canvas.fontTextWidth(font, text)
                                    : cellLeft + u.x(1.5);
        // Centres the text vertically in the row, and clips it to its cell so a long address
        // cannot run into the next column.
        canvas.drawClippedText(textLeft, top + (height - canvas.textHeight(text)) / 2,
                               QRect(cellLeft, top, width, height), font, text);
        canvas.drawLine(QPoint(cellLeft, top), QPoint(cellLeft, top + height));
        cellLeft += width;
    }
    canvas.drawLine(QPoint(cellLeft, top), QPoint(cellLeft, top + height));
    canvas.drawLine(QPoint(left, top + height), QPoint(cellLeft, top + height));
}

} // namespace

// Leaves room for the top margin, the header, the footer and one row for the totals. On A4 at 600
// dpi with a printable height of 7016, u.y(63) is 1488, so room is 5528 and 5528 / 165 gives 33
// lines. At least one line is kept, so pageCount() never divides by zero.
int linesPerPage(int DpiY, QSize page)
{
    const Units u{DpiY, DpiY};
    const int room = page.height() - u.y(TopMm + HeaderMm + FooterMm + RowMm); // totals line
    return qMax(1, room / u.y(RowMm));
}

// Ceiling division with at least one page, so an empty register still shows its headings and
// totals. For example, 70 lines at 33 a page gives (70 + 32) / 33 = 3 pages.
int pageCount(qsizetype lines, int perPage)
{
    return qMax(1, int((lines + perPage - 1) / perPage));
}

// n is 1-based. The totals are drawn only on page n == pages and are summed over every line, not
// only the lines of that page.
void drawPage(Canvas &canvas, int DpiX, int DpiY, QSize page,
              const QVector<stats::RegisterLine> &lines, int n, const QString &title)
{
    const Units u{DpiX, DpiY};
    const int perPage = linesPerPage(DpiY, page);
    const int pages = pageCount(lines.size(), perPage);
    double tableMm = 0;
    for (double w : ColumnsMm)
        tableMm += w;
    // Centres the table horizontally: the columns' millimetre widths add up to the table's width.
    const int left = (page.width() - u.x(tableMm)) / 2;
    int top = u.y(TopMm);
    const CanvasFont titleFont{QStringLiteral("黑体"), true, fontPixelSize(16, DpiY)};
    const CanvasFont textFont{QStringLiteral("宋体"), false, fontPixelSize(9, DpiY)};
    const CanvasFont boldFont{QStringLiteral("黑体"), false, fontPixelSize(9, DpiY)};
    // Scales the pen width with resolution: 4 pixels at 600 dpi, and never less than 1 at screen
    // dpi.
    canvas.setPenWidth(qMax(1, DpiX / 150));

    canvas.setFont(titleFont);
    const QString heading = QStringLiteral("鉴定报告登记簿");
    canvas.drawText((page.width() - canvas.textWidth(heading)) / 2, top, heading);
    top += canvas.textHeight(heading) + u.y(3);
    canvas.setFont(textFont);
    canvas.drawText(left, top, QStringLiteral("%1　共 %2 份").arg(title).arg(lines.size()));
    // Places the heading row at a fixed position, ending at TopMm + HeaderMm, so the table's place
    // does not depend on the title font's height. linesPerPage() assumes this layout.
    top = u.y(TopMm + HeaderMm) - u.y(RowMm);
    canvas.drawLine(QPoint(left, top), QPoint(left + u.x(tableMm), top));
    drawRow(canvas, u, left, top, headings(), boldFont);
    top += u.y(RowMm);

    const int first = (n - 1) * perPage;
    for (int i = first; i < qMin<qsizetype>(lines.size(), first + perPage); ++i) {
        drawRow(canvas, u, left, top, cellsOf(lines.at(i)), textFont);
        top += u.y(RowMm);
    }
    // The totals row goes right below the page's last line, in the row that linesPerPage() set
    // aside for it.
    if (n == pages) {
        double area = 0;
        for (const stats::RegisterLine &line : lines)
            area += line.area;
        drawRow(canvas, u, left, top,
                {QStringLiteral("合计"), QStringLiteral("%1 份").arg(lines.size()), QString(),
                 QString(), QString(), areanumber::fixedText(area)},
                boldFont);
    }
    canvas.setFont(textFont);
    const QString number = QStringLiteral("第 %1 页　共 %2 页").arg(n).arg(pages);
    canvas.drawText((page.width() - canvas.textWidth(number)) / 2,
                    page.height() - u.y(FooterMm) + u.y(4), number);
}

} // namespace reportregister

namespace {

// A4 upright, the register's paper.
DeviceMode registerPaper()
{
    // Used for the preview, the PDF export and printing alike, so all three paginate on the same
    // paper.
    DeviceMode mode;
    mode.orientation = DeviceMode::Portrait;
    mode.paperSize = DeviceMode::A4;
    return mode;
}

} // namespace

// offerPrinters() fills the combo box before its currentTextChanged signal is connected, so
// filling it does not repaginate. The single explicit paginateFor() call at the end does the first
// pagination, after the window's saved placement is restored.
RegisterWindow::RegisterWindow(QVector<stats::RegisterLine> lines, QString title, QWidget *parent)
    : QDialog(parent), m_lines(std::move(lines)), m_title(std::move(title))
{
    setObjectName(QStringLiteral("RegisterWindow"));
    // The dialog deletes itself when it is closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("鉴定报告登记簿 - %1").arg(m_title));
    pageImage = new QLabel(this);
    pageImage->setObjectName(QStringLiteral("pageImage"));
    pageImage->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    pageImage->installEventFilter(this);
    pageImage->setToolTip(QStringLiteral("单击页面在整页和原大之间切换"));
    pageScroll = new QScrollArea(this);
    pageScroll->setWidget(pageImage);
    pageScroll->setWidgetResizable(true);
    pageScroll->viewport()->installEventFilter(this);
    pageNumber = new QLabel(this);
    const auto button = [this](const QString &text, const char *name) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    priorButton = button(QStringLiteral("上一页(&P)"), "priorButton");
    nextButton = button(QStringLiteral("下一页(&N)"), "nextButton");
    printButton = button(QStringLiteral("打印(&R)..."), "printButton");
    exportPdfButton = button(QStringLiteral("导出PDF(&D)..."), "exportPdfButton");
    closeButton = button(QStringLiteral("关闭(&C)"), "closeButton");
    zoomButton = button(QStringLiteral("原大(&Z)"), "zoomButton");
    zoomButton->setCheckable(true);
    zoomButton->setToolTip(QStringLiteral("按原大显示页面；再按一次显示整页"));
    printerChoice = new QComboBox(this);
    printerChoice->setObjectName(QStringLiteral("printerChoice"));
    printerChoice->setAccessibleName(QStringLiteral("分页按"));
    printerChoice->setToolTip(QStringLiteral(
        "页面按这台打印机（或PDF文件）的纸张分页，打印和导出的每一页与这里看到的相同。"));
    auto *printerLabel = new QLabel(QStringLiteral("分页按(&T):"), this);
    printerLabel->setBuddy(printerChoice);
    auto *row = new QHBoxLayout;
    for (QPushButton *b : {priorButton, nextButton, zoomButton})
        row->addWidget(b);
    row->addWidget(pageNumber, 1, Qt::AlignCenter);
    row->addWidget(printerLabel);
    row->addWidget(printerChoice);
    for (QPushButton *b : {printButton, exportPdfButton, closeButton})
        row->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(pageScroll, 1);
    connect(priorButton, &QPushButton::clicked, this, &RegisterWindow::showPriorPage);
    connect(nextButton, &QPushButton::clicked, this, &RegisterWindow::showNextPage);
    connect(printButton, &QPushButton::clicked, this, &RegisterWindow::printRegister);
    connect(exportPdfButton, &QPushButton::clicked, this, &RegisterWindow::exportPdf);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
    connect(zoomButton, &QPushButton::toggled, this, [this] { showPage(); });
    offerPrinters();
    connect(printerChoice, &QComboBox::currentTextChanged, this,
            [this](const QString &name) { paginateFor(name); });
    windowplacement::restore(this, QStringLiteral("RegisterWindow"), QSize(900, 760));
    paginateFor(printerChoice->currentText());
}

// Saves the window's placement each time it hides, closing included.
void RegisterWindow::hideEvent(QHideEvent *event)
{
    windowplacement::keep(this, QStringLiteral("RegisterWindow"));
    QDialog::hideEvent(event);
}

// Filters are installed on pageImage before pageScroll and zoomButton exist, so events can arrive
// while those members are still null. The null check passes such events straight through.
bool RegisterWindow::eventFilter(QObject *watched, QEvent *event)
{
    // A click on the page switches between the whole page and its natural size, as in the
    // preview; the whole page follows the window's size.
    if (!pageScroll || !zoomButton) return QDialog::eventFilter(watched, event); // being made
    // The resize redraw is queued with a zero-delay timer, so it runs after the viewport has its
    // new size. Only the whole-page view depends on that size.
    if (watched == pageImage && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        zoomButton->toggle();
    else if (watched == pageScroll->viewport() && event->type() == QEvent::Resize &&
             !zoomButton->isChecked())
        QTimer::singleShot(0, this, [this] { showPage(); });
    return QDialog::eventFilter(watched, event);
}

// If reading the current printer fails, current stays empty, indexOf() returns -1 and qMax() picks
// the first entry. The PDF entry is added only when neither of its two possible names is already
// listed.
void RegisterWindow::offerPrinters()
{
    QStringList names;
    QString current;
    AppPrinter &printer = appPrinter();
    if (printer.hasPrinters()) {
        names = printer.printers().printerNames();
        guarded([&] { current = printer.printerName(); }, QString(), Prompter::Icon::Warning);
    }
    if (!names.contains(pdfPrinterDisplayName()) &&
        !(printer.hasPrinters() && names.contains(printer.printers().pdfPrinterName())))
        names << pdfPrinterDisplayName();
    printerChoice->addItems(names);
    printerChoice->setCurrentIndex(qMax(0, int(names.indexOf(current))));
}

// A PDF target may be named by the display name or by the printer list's own PDF printer name.
bool RegisterWindow::isPdfTarget(const QString &name) const
{
    AppPrinter &printer = appPrinter();
    return name == pdfPrinterDisplayName() ||
           (printer.hasPrinters() && name == printer.printers().pdfPrinterName());
}

// If making the device throws, the previous dpi and area stay in effect. An area that is still
// empty (no device has given one yet) falls back to A4 at 600 dpi. The page number is clamped
// because the page count changes with the device.
void RegisterWindow::paginateFor(const QString &name)
{
    // The page of the device the register goes to, A4 upright: PDF as 导出PDF writes it.
    guarded([&] {
        std::unique_ptr<PrintDevice> device;
        if (isPdfTarget(name))
            device = std::make_unique<QtPrintDevice>(pdfPrinterDisplayName(), QString());
        else
            device = appPrinter().printers().createDevice(name);
        device->setDeviceMode(registerPaper());
        m_dpiX = device->dpiX();
        m_dpiY = device->dpiY();
        m_area = device->printableArea();
    });
    if (m_area.isEmpty()) {
        m_dpiX = m_dpiY = 600;
        m_area = QSize(4961, 7016); // A4 at 600 dpi
    }
    m_page = qBound(1, m_page, pageCount());
    showPage();
}

// Changing the combo box's index fires currentTextChanged, which repaginates the preview for that
// device. An unknown name, or the one already shown, changes nothing.
void RegisterWindow::showTarget(const QString &name)
{
    const int at = printerChoice->findText(name);
    if (at >= 0 && at != printerChoice->currentIndex()) printerChoice->setCurrentIndex(at);
}

int RegisterWindow::pageCount() const
{
    return reportregister::pageCount(m_lines.size(), reportregister::linesPerPage(m_dpiY, m_area));
}

void RegisterWindow::showPage()
{
    // The device's page, drawn in its own units: at its natural size (the screen's pixels an
    // inch), or the whole page in the window's height.
    const double inchesWide = double(m_area.width()) / qMax(1, m_dpiX);
    const double inchesHigh = double(m_area.height()) / qMax(1, m_dpiY);
    double pixelsPerInch = pageImage->logicalDpiY();
    if (!zoomButton->isChecked()) {
        const int room = pageScroll->viewport()->height() - 2 * pageScroll->frameWidth();
        pixelsPerInch = qMax(10.0, double(room) / qMax(0.1, inchesHigh));
    }
    QImage image(qMax(1, int(inchesWide * pixelsPerInch)), qMax(1, int(inchesHigh * pixelsPerInch)),
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setWindow(QRect(QPoint(0, 0), m_area));
        painter.setViewport(image.rect());
        PainterCanvas canvas(painter, true);
        // A drawing failure is reported through guarded() and leaves the page white or partly
        // drawn instead of ending the redraw.
        guarded([&] {
            reportregister::drawPage(canvas, m_dpiX, m_dpiY, m_area, m_lines, m_page, m_title);
        });
    }
    pageImage->setPixmap(QPixmap::fromImage(image));
    pageNumber->setText(QStringLiteral("第 %1 页　共 %2 页").arg(m_page).arg(pageCount()));
    priorButton->setEnabled(m_page > 1);
    nextButton->setEnabled(m_page < pageCount());
}

void RegisterWindow::showPriorPage()
{
    if (m_page > 1) --m_page;
    showPage();
}

void RegisterWindow::showNextPage()
{
    if (m_page < pageCount()) ++m_page;
    showPage();
}

// Each page is drawn with the device's own dpi and printable area, not the window's stored ones. A
// new page is begun before every page except the first.
void RegisterWindow::drawPages(PrintDevice &device, int from, int to)
{
    for (int n = from; n <= to; ++n) {
        if (n > from) device.newPage();
        reportregister::drawPage(device.pageCanvas(), device.dpiX(), device.dpiY(),
                                 device.printableArea(), m_lines, n, m_title);
    }
}

// The device is made before the try block so that the catch block can abort a document already
// begun. An empty file name, meaning the user cancelled, returns before anything is written.
void RegisterWindow::exportPdf()
{
    QtPrintDevice device(pdfPrinterDisplayName(), QString());
    try {
        const QString file =
            askPdfFile(QStringLiteral("导出PDF"), QStringLiteral("鉴定报告登记簿.pdf"));
        if (file.isEmpty()) return;
        device.setDeviceMode(registerPaper());
        device.beginDocument(windowTitle(), file);
        // The page count follows the device's page, which is the one the pages are drawn on.
        showTarget(pdfPrinterDisplayName());
        // The page count comes from the PDF device itself, which showTarget() has also made the
        // preview follow.
        const int pages = reportregister::pageCount(
            m_lines.size(), reportregister::linesPerPage(device.dpiY(), device.printableArea()));
        drawPages(device, 1, pages);
        device.endDocument();
    } catch (const std::exception &e) {
        device.abortDocument();
        prompter().error(QStringLiteral("导出PDF错误!\n") + failureText(e));
    }
}

void RegisterWindow::printRegister()
{
    if (!printerReady()) return;
    AppPrinter &printer = appPrinter();
    try {
        Prompter::PrintRequest request =
            printRequestFor(pageCount(), QStringLiteral("鉴定报告登记簿"));
        if (!prompter().printDialog(request)) return;
        printer.selectPrinter(request.printer);
        printer.copies = qMax(1, request.copies);
        PrintDevice &device = printer.device();
        showTarget(request.printer); // the window shows the pages as this printer prints them
        QString file = request.outputFile;
        // A device that writes a file but was given no output file asks for one. Cancelling
        // returns before beginDocument().
        if (device.writesFile() && file.isEmpty()) {
            file = askPdfFile(QStringLiteral("导出PDF"), QStringLiteral("鉴定报告登记簿.pdf"));
            if (file.isEmpty()) return;
        }
        device.setDeviceMode(registerPaper());
        device.beginDocument(windowTitle(), file);
        const int pages = reportregister::pageCount(
            m_lines.size(), reportregister::linesPerPage(device.dpiY(), device.printableArea()));
        // Clamps the requested range: 5 to 9 on a 6-page register prints pages 5 and 6, and a "to"
        // below "from" is raised to "from".
        const int from = request.allPages ? 1 : qBound(1, request.fromPage, pages);
        const int to = request.allPages ? pages : qBound(from, request.toPage, pages);
        // All copies go into one document, each copy starting on a new page.
        for (int copy = 0; copy < printer.copies; ++copy) {
            if (copy > 0) device.newPage();
            drawPages(device, from, to);
        }
        device.endDocument();
    } catch (const std::exception &e) {
        // The document is aborted only while the printer is still busy, so a failure before
        // beginDocument() aborts nothing.
        if (printer.busy()) printer.device().abortDocument();
        prompter().error(QStringLiteral("打印登记簿错误!\n") + failureText(e));
    }
}
