#include "Print.h"

#include "AppError.h"
#include "Guard.h"
#include "PageFiles.h"
#include "PageSettings.h"
#include "PageState.h"
#include "Prompter.h"
#include "QtPrintDevice.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <utility>

namespace {

// The folder the last PDF went to; the Temp folder of the program is never offered.
QString &lastPdfFolder()
{
    static QString folder;
    return folder;
}

QString pdfFolder()
{
    QString folder = lastPdfFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    return folder;
}

// Asks where a PDF goes; empty when the user cancelled.
QString askPdfFile(const QString &title, const QString &address, int part)
{
    Prompter::FileRequest request;
    request.title = title;
    request.directory = pdfFolder();
    QString name = pdfFileNameFor(address);
    if (part > 0) name += QStringLiteral("-第%1页").arg(part);
    request.fileName = name + QStringLiteral(".pdf");
    request.filter = QStringLiteral("PDF文件 (*.pdf)");
    request.defaultSuffix = QStringLiteral("pdf");
    const QString file = prompter().saveFileName(request);
    if (!file.isEmpty()) lastPdfFolder() = QFileInfo(file).absolutePath();
    return file;
}

// Opens a document on a device; a device that writes a PDF asks for its file first, unless the
// print dialog already chose one. False when the user cancelled.
bool beginDocument(PrintDevice &device, const QString &title, QString file = QString(),
                   int part = 0)
{
    if (device.writesFile() && file.isEmpty()) {
        file = askPdfFile(QStringLiteral("保存PDF文件"), title, part);
        if (file.isEmpty()) return false;
    }
    device.beginDocument(title, file);
    return true;
}

// One page of the page files on the open document of a device, as the print path places it.
void printPageOn(PrintDevice &device, const PrintGeometry &g, int shift, int n)
{
    const bool portrait = device.deviceMode().orientation == DeviceMode::Portrait;
    if (portrait && shift > g.TopMargin) {
        prompter().error(QStringLiteral("打印机偏移量大于上边距，打印错误!"));
        return;
    }
    if (!portrait && shift > g.LeftMargin) {
        prompter().error(QStringLiteral("打印机偏移量大于左边距，打印错误!"));
        return;
    }
    double left = g.LeftMargin;
    double top = g.TopMargin;
    double right = g.RightMargin;
    double footer = livePageSettings().FooterMargin;
    int dpiX = g.DpiX;
    int dpiY = g.DpiY;
    if (portrait) {
        top -= shift;
        footer += shift;
    } else {
        left -= shift;
        right += shift;
        std::swap(dpiX, dpiY);
    }
    DrawPageFile(device.pageCanvas(), false, g.PageWidth, g.PageHeight, left, top, right, footer,
                 dpiX, dpiY, pageFilePath(n));
}

// Ends a document. A device that writes a file writes nothing once a failure has been shown
// while its pages were drawn (failuresBefore: Prompter::failuresShown() when drawing began): a
// PDF with a blank or half page would pass for the report.
void endDocument(PrintDevice &device, int failuresBefore)
{
    if (device.writesFile() && Prompter::failuresShown() != failuresBefore) {
        device.abortDocument();
        throw AppError(QStringLiteral("页面没有画完整，没有写入PDF文件。"));
    }
    device.endDocument();
}

// Runs a print command: the command's fixed message, and the reason when there is one.
void runPrinting(const std::function<void()> &work, const QString &message)
{
    try {
        work();
    } catch (const std::exception &e) {
        if (appPrinter().busy()) appPrinter().device().abortDocument();
        const QString reason = failureText(e);
        prompter().error(reason.isEmpty() ? message : message + QLatin1Char('\n') + reason);
    } catch (...) {
        if (appPrinter().busy()) appPrinter().device().abortDocument();
        prompter().error(message);
    }
}

} // namespace

QString pdfFileNameFor(const QString &address)
{
    QString name;
    for (const QChar c : address) {
        if (c.unicode() < 32 || QStringLiteral("/\\:*?\"<>|").contains(c))
            name += QLatin1Char('_');
        else
            name += c;
    }
    name = name.trimmed();
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    if (name.size() > 80) name.truncate(80);
    return name.isEmpty() ? QStringLiteral("鉴定报告") : name;
}

int PreparePrintGeometry()
{
    const PageSettings &live = livePageSettings();
    PrintGeometry &g = printGeometry();
    InitPrinter(live.PageStyle, live.PageWidth, live.PageHeight, live.PageOrientation);
    GetPrinterResolution(g.DpiX, g.DpiY);
    int shift = 5;
    try {
        shift = PrinterShift();
        int width = 0;
        int height = 0;
        MeasurePrinterPage(g.DpiX, g.DpiY, width, height);
    } catch (...) {
        prompter().error(QStringLiteral("计算打印机偏移、不可打印区域错误，取默认值5mm!"));
        shift = 5;
    }
    return shift;
}

void PrintPage(int shift, int n)
{
    printPageOn(appPrinter().device(), printGeometry(), shift, n);
}

void PrintSelectedPages()
{
    AppPrinter &printer = appPrinter();
    if (printer.busy()) {
        prompter().error(QStringLiteral("打印机忙,请等一会再打印!"));
        return;
    }
    runPrinting(
        [&] {
            const PageSettings &live = livePageSettings();
            PrintGeometry &g = printGeometry();
            InitPrinter(live.PageStyle, live.PageWidth, live.PageHeight, live.PageOrientation);
            GetPrinterResolution(g.DpiX, g.DpiY);
            WritePageFiles();
            const int pageCount = pageSequence().PageCount;

            Prompter::PrintRequest request;
            request.printers = printer.printers().printerNames();
            request.pdfPrinter = printer.printers().pdfPrinterName();
            request.printer = printer.printerName();
            request.pageNumbers = true;
            request.minPage = 1;
            request.maxPage = pageCount;
            request.allPages = true;
            request.fromPage = 1;
            request.toPage = pageCount;
            request.copies = printer.copies;
            request.outputFile = pdfFolder() + QLatin1Char('/') + pdfFileNameFor(printer.title) +
                                 QStringLiteral(".pdf");
            if (!prompter().printDialog(request)) return;
            printer.selectPrinter(request.printer);
            printer.copies = qMax(1, request.copies);

            const int shift = PreparePrintGeometry();
            const int from = request.allPages ? 1 : request.fromPage;
            const int to = request.allPages ? pageCount : request.toPage;
            PrintDevice &device = printer.device();
            if (device.writesFile() && !request.outputFile.isEmpty())
                lastPdfFolder() = QFileInfo(request.outputFile).absolutePath();
            if (!beginDocument(device, printer.title, request.outputFile)) return;
            const int failures = Prompter::failuresShown();
            bool first = true;
            for (int copy = 0; copy < printer.copies; ++copy) {
                for (int n = from; n <= to; ++n) {
                    if (!first) device.newPage();
                    first = false;
                    PrintPage(shift, n);
                }
            }
            endDocument(device, failures);
        },
        QStringLiteral("打印选择页错误!"));
}

void PrintCurrentPage()
{
    AppPrinter &printer = appPrinter();
    if (printer.busy()) {
        prompter().error(QStringLiteral("打印机,请等一会再打印!"));
        return;
    }
    runPrinting(
        [&] {
            PrintGeometry &g = printGeometry();
            GetPrinterResolution(g.DpiX, g.DpiY);
            const int shift = PreparePrintGeometry();
            PrintDevice &device = printer.device();
            if (!beginDocument(device, printer.title)) return;
            const int failures = Prompter::failuresShown();
            try {
                PrintPage(shift, pageSequence().CurrentPage);
            } catch (...) {
                device.abortDocument();
                throw;
            }
            endDocument(device, failures);
        },
        QStringLiteral("打印当前页错误!"));
}

void PrintAllPages()
{
    AppPrinter &printer = appPrinter();
    if (!printer.hasPrinters()) {
        prompter().error(QStringLiteral("没有安装打印机!"));
        return;
    }
    if (printer.busy()) {
        prompter().error(QStringLiteral("打印机忙,请等一会再打印!"));
        return;
    }
    runPrinting(
        [&] {
            const int shift = PreparePrintGeometry();
            const int pageCount = pageSequence().PageCount;
            PrintDevice &device = printer.device();
            for (int n = 1; n <= pageCount; ++n) {
                if (!beginDocument(device, printer.title, QString(), pageCount > 1 ? n : 0)) return;
                const int failures = Prompter::failuresShown();
                try {
                    PrintPage(shift, n);
                } catch (...) {
                    device.abortDocument();
                    throw;
                }
                endDocument(device, failures);
            }
        },
        QStringLiteral("直接打印所有页错误!"));
}

void FilePrint(PrintReport *report)
{
    guarded(
        [&] {
            if (!report) return;
            if (!appPrinter().hasPrinters()) {
                prompter().error(QStringLiteral("没有安装打印机!"));
                return;
            }
            appPrinter().title = report->address();
            PrintSelectedPages();
        },
        QStringLiteral("打印错误!"));
}

void ExportPdf(PrintReport *report)
{
    if (!report) return;
    QtPrintDevice device(pdfPrinterDisplayName(), QString());
    try {
        if (!report->readPageSettings()) return;
        const QString title = report->address();
        const QString file = askPdfFile(QStringLiteral("导出PDF"), title, 0);
        if (file.isEmpty()) return;
        WritePageFiles();

        // The report's own paper on a PDF device of its own: the printer keeps its settings.
        const PageSettings &live = livePageSettings();
        device.setDeviceMode(
            deviceModeFor(live.PageStyle, live.PageWidth, live.PageHeight, live.PageOrientation));
        const PrintGeometry g = PrintGeometry::of(live, device.dpiX(), device.dpiY());
        const int shift = printerShift(device, g.DpiY);

        device.beginDocument(title, file);
        const int failures = Prompter::failuresShown();
        for (int n = 1; n <= pageSequence().PageCount; ++n) {
            if (n > 1) device.newPage();
            printPageOn(device, g, shift, n);
        }
        endDocument(device, failures);
    } catch (const std::exception &e) {
        device.abortDocument();
        prompter().error(QStringLiteral("导出PDF错误!\n") + failureText(e));
    }
}
