/*
 * Prints and exports a report's pages. Each print command runs its work inside runPrinting, which
 * catches any failure, aborts the open document when the printer is still busy, and shows the
 * command's message. Inside, the order is fixed: the printer is set up for the paper, the geometry
 * and shift are measured, and checkShift runs before beginDocument so that a refused shift writes
 * nothing. Each page then goes through printPageOn, and endDocument closes the document.
 * printPageOn reads a page file by number, or draws a page held in memory when WriteReportPdf
 * passes one.
 */
#include "Print.h"

#include "AppError.h"
#include "AppState.h"
#include "Guard.h"
#include "PageFiles.h"
#include "PageSettings.h"
#include "Prompter.h"
#include "QtPrintDevice.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextBoundaryFinder>

#include <utility>

// Each candidate is used only if it names an existing folder, tried in this order: the remembered
// PDF folder, then the documents location, then home.
QString outputFolder()
{
    QString folder = appState().lastPdfFolder;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    return folder;
}

// The remembered folder changes only when a file was chosen. A cancel returns the empty name
// before that step.
QString askOutputFile(const QString &title, const QString &fileName, const QString &filter,
                      const QString &suffix)
{
    Prompter::FileRequest request;
    request.title = title;
    request.directory = outputFolder();
    request.fileName = fileName;
    request.filter = filter;
    request.defaultSuffix = suffix;
    QString file = prompter().saveFileName(request);
    if (file.isEmpty()) return file;
    // The suffix comparison ignores case, so "a.PDF" is kept as typed, while "a" or "a.txt"
    // becomes "a.pdf" or "a.txt.pdf".
    if (QFileInfo(file).suffix().compare(suffix, Qt::CaseInsensitive) != 0)
        file += QLatin1Char('.') + suffix;
    appState().lastPdfFolder = QFileInfo(file).absolutePath();
    return file;
}

QString askPdfFile(const QString &title, const QString &fileName)
{
    return askOutputFile(title, fileName, QStringLiteral("PDF文件 (*.pdf)"), QStringLiteral("pdf"));
}

namespace {

// Asks where a report's PDF goes; empty when the user cancelled.
QString askReportPdfFile(const QString &title, const QString &address, int part)
{
    QString name = pdfFileNameFor(address);
    // Only a part above zero adds a page suffix. PrintAllPages passes 0 for a single page, so a
    // one-page report gets the plain name.
    if (part > 0) name += QStringLiteral("-第%1页").arg(part);
    return askPdfFile(title, name + QStringLiteral(".pdf"));
}

// Opens a document on a device; a device that writes a PDF asks for its file first, unless the
// print dialog already chose one. False when the user cancelled.
bool beginDocument(PrintDevice &device, const QString &title, QString file = QString(),
                   int part = 0)
{
    // A file already chosen in the print dialog skips the question. A device that does not write
    // files never asks.
    if (device.writesFile() && file.isEmpty()) {
        file = askReportPdfFile(QStringLiteral("保存PDF文件"), title, part);
        if (file.isEmpty()) return false;
    }
    device.beginDocument(title, file);
    return true;
}

// Refuses a shift that would move the page past the sheet's edge at which the printer begins
// (the top in portrait, the left in landscape): checked once, before a document is begun, so
// nothing goes out and no file is written.
void checkShift(const PrintDevice &device, const PrintGeometry &g, int shift)
{
    // The comparison is strict. With a top margin of 5 in portrait, a shift of 5 passes and a
    // shift of 6 throws.
    const bool portrait = device.deviceMode().orientation == DeviceMode::Portrait;
    if (portrait && shift > g.TopMargin)
        throw AppError(QStringLiteral("打印机偏移量大于上边距，打印错误!"));
    if (!portrait && shift > g.LeftMargin)
        throw AppError(QStringLiteral("打印机偏移量大于左边距，打印错误!"));
}

// One page of the page files on the open document of a device, as the print path places it
// (the shift was checked by checkShift). A page held in memory instead of page file n when
// `content` is given.
void printPageOn(PrintDevice &device, const PrintGeometry &g, int shift, int n,
                 const PageSettings &settings, const ReportEntries &entries,
                 const PageContent *content = nullptr)
{
    // The shift moves the page toward the start edge and widens the opposite margin by the same
    // amount, so the drawn area keeps its size. For example, top 20 and footer 10 with shift 5
    // become 15 and 15.
    const bool portrait = device.deviceMode().orientation == DeviceMode::Portrait;
    double left = g.LeftMargin;
    double top = g.TopMargin;
    double right = g.RightMargin;
    double footer = settings.FooterMargin;
    int dpiX = g.DpiX;
    int dpiY = g.DpiY;
    if (portrait) {
        top -= shift;
        footer += shift;
    } else {
        left -= shift;
        right += shift;
        // In landscape the canvas axes are turned, so the horizontal and vertical resolutions
        // trade places.
        std::swap(dpiX, dpiY);
    }
    // When content is given, n is not used; otherwise page file n is read from disk.
    if (content)
        DrawPageContent(device.pageCanvas(), false, g.PageWidth, g.PageHeight, left, top, right,
                        footer, dpiX, dpiY, *content, settings, entries);
    else
        DrawPageFile(device.pageCanvas(), false, g.PageWidth, g.PageHeight, left, top, right,
                     footer, dpiX, dpiY, pageFilePath(n), settings, entries);
}

// Ends a document. A device that writes a file writes nothing once a failure has been shown
// while its pages were drawn (failuresBefore: Prompter::failuresShown() when drawing began): a
// PDF with a blank or half page would pass for the report.
void endDocument(PrintDevice &device, int failuresBefore)
{
    // Any failure shown while drawing raises Prompter's count above failuresBefore, and that alone
    // decides the abort. A printer device still ends its document.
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
        // An exception can leave a begun document open. Aborting it matters because printerReady
        // and the commands refuse to start while the printer reports busy.
        if (appPrinter().busy()) appPrinter().device().abortDocument();
        const QString reason = failureText(e);
        // An empty reason shows the fixed message alone; otherwise the reason follows it on a new
        // line.
        prompter().error(reason.isEmpty() ? message : message + QLatin1Char('\n') + reason);
    } catch (...) {
        if (appPrinter().busy()) appPrinter().device().abortDocument();
        prompter().error(message);
    }
}

} // namespace

std::unique_ptr<PrintDevice> NewPdfDevice()
{
    return std::make_unique<QtPrintDevice>(pdfPrinterDisplayName(), QString());
}

void WriteReportPdf(PrintDevice &device, const QString &file, const QString &title,
                    const PageSettings &settings, const ReportEntries &entries)
{
    // Any failure, including endDocument's refusal, aborts the document and is rethrown to the
    // caller.
    try {
        // The pages are laid out from the entries before the device is touched, so a layout
        // failure leaves the device mode unchanged.
        const QList<PageContent> pages = reportPages(entries, settings);
        device.setDeviceMode(deviceModeFor(settings.PageStyle, settings.PageWidth,
                                           settings.PageHeight, settings.PageOrientation));
        const PrintGeometry g = PrintGeometry::of(settings, device.dpiX(), device.dpiY());
        const int shift = printerShift(device, g.DpiY);
        checkShift(device, g, shift);
        device.beginDocument(title, file);
        const int failures = Prompter::failuresShown();
        for (int n = 1; n <= pages.size(); ++n) {
            // A new page is started only between pages, so the document never begins with a blank
            // sheet. Page n is element n-1.
            if (n > 1) device.newPage();
            printPageOn(device, g, shift, n, settings, entries, &pages.at(n - 1));
        }
        endDocument(device, failures);
    } catch (...) {
        device.abortDocument();
        throw;
    }
}

void WriteReportPdf(const QString &file, const QString &title, const PageSettings &settings,
                    const ReportEntries &entries)
{
    const std::unique_ptr<PrintDevice> device = NewPdfDevice();
    WriteReportPdf(*device, file, title, settings, entries);
}

// Control characters and the listed separators become '_', surrounding spaces and leading dots are
// removed, and the result is cut to 80 UTF-16 units. For example, "A/B:C" becomes "A_B_C".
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
    if (name.size() > 80) {
        // Cut between characters, never inside one (a character beyond the BMP is two units,
        // an accent follows its letter): a half is no character in a file name.
        QTextBoundaryFinder boundary(QTextBoundaryFinder::Grapheme, name);
        boundary.setPosition(80);
        if (!boundary.isAtBoundary()) boundary.toPreviousBoundary();
        name.truncate(qMax<qsizetype>(0, boundary.position()));
        name = name.trimmed();
    }
    // A name that cleans down to nothing, such as "..." or "  ", falls back to a fixed default.
    return name.isEmpty() ? QStringLiteral("鉴定报告") : name;
}

bool printerReady()
{
    // A missing printer is reported before a busy one, and only one message is shown.
    if (!appPrinter().hasPrinters()) {
        prompter().error(QStringLiteral("没有安装打印机!"));
        return false;
    }
    if (appPrinter().busy()) {
        prompter().error(QStringLiteral("打印机忙,请等一会再打印!"));
        return false;
    }
    return true;
}

Prompter::PrintRequest printRequestFor(int pageCount, const QString &pdfName)
{
    AppPrinter &printer = appPrinter();
    Prompter::PrintRequest request;
    request.printers = printer.printers().printerNames();
    request.pdfPrinter = printer.printers().pdfPrinterName();
    request.printer = printer.printerName();
    request.pageNumbers = true;
    request.minPage = 1;
    // The range covers every page and copies repeat the last choice. The PDF path is offered
    // whether or not the PDF printer is chosen.
    request.maxPage = pageCount;
    request.allPages = true;
    request.fromPage = 1;
    request.toPage = pageCount;
    request.copies = printer.copies;
    request.outputFile = outputFolder() + QLatin1Char('/') + pdfName + QStringLiteral(".pdf");
    return request;
}

PrintSetup PreparePrintGeometry(const PageSettings &settings)
{
    InitPrinter(settings.PageStyle, settings.PageWidth, settings.PageHeight,
                settings.PageOrientation);
    int dpiX = 0;
    int dpiY = 0;
    GetPrinterResolution(dpiX, dpiY);
    // The geometry comes from the resolution read here. Only the shift and the measuring below
    // fall back on failure; failures in InitPrinter and GetPrinterResolution reach the caller.
    PrintSetup setup{PrintGeometry::of(settings, dpiX, dpiY), 5};
    try {
        setup.shift = PrinterShift(dpiY);
        int width = 0;
        int height = 0;
        MeasurePrinterPage(dpiX, dpiY, width, height);
    } catch (...) {
        prompter().error(
            withCaughtReason(QStringLiteral("计算打印机偏移、不可打印区域错误，取默认值5mm!")));
        setup.shift = 5;
    }
    return setup;
}

void PrintSelectedPages(const PrintReport &report)
{
    AppPrinter &printer = appPrinter();
    if (printer.busy()) {
        prompter().error(QStringLiteral("打印机忙,请等一会再打印!"));
        return;
    }
    runPrinting(
        [&] {
            const PageSettings settings = report.pageSettings();
            const QString title = report.address();
            InitPrinter(settings.PageStyle, settings.PageWidth, settings.PageHeight,
                        settings.PageOrientation);
            int dpiX = 0;
            int dpiY = 0;
            GetPrinterResolution(dpiX, dpiY); // refuses a printer that cannot be reached
            // The page files are written before the dialog so that it can offer the real page
            // count.
            const int pageCount = WritePageFiles(report.reportEntries(), settings);

            Prompter::PrintRequest request = printRequestFor(pageCount, pdfFileNameFor(title));
            // A dialog that is cancelled ends the command without a message.
            if (!prompter().printDialog(request)) return;
            printer.selectPrinter(request.printer);
            printer.copies = qMax(1, request.copies);

            // This runs after selectPrinter, so the geometry and shift are those of the printer
            // chosen in the dialog.
            const PrintSetup setup = PreparePrintGeometry(settings);
            const int from = request.allPages ? 1 : request.fromPage;
            const int to = request.allPages ? pageCount : request.toPage;
            PrintDevice &device = printer.device();
            checkShift(device, setup.geometry, setup.shift);
            // The folder of the dialog's file is remembered only when the device writes a file.
            if (device.writesFile() && !request.outputFile.isEmpty())
                appState().lastPdfFolder = QFileInfo(request.outputFile).absolutePath();
            if (!beginDocument(device, title, request.outputFile)) return;
            const int failures = Prompter::failuresShown();
            const ReportEntries entries = report.reportEntries();
            bool first = true;
            // All copies go into one document. For pages 2..3 with 2 copies, the order is 2, 3, 2,
            // 3: four pages and three newPage calls.
            for (int copy = 0; copy < printer.copies; ++copy) {
                for (int n = from; n <= to; ++n) {
                    if (!first) device.newPage();
                    first = false;
                    printPageOn(device, setup.geometry, setup.shift, n, settings, entries);
                }
            }
            endDocument(device, failures);
        },
        QStringLiteral("打印选择页错误!"));
}

// No page files are written here. Page `page` must already exist from the last write.
void PrintCurrentPage(const PrintReport &report, int page)
{
    AppPrinter &printer = appPrinter();
    if (printer.busy()) {
        prompter().error(QStringLiteral("打印机,请等一会再打印!"));
        return;
    }
    runPrinting(
        [&] {
            const PageSettings settings = report.pageSettings();
            const PrintSetup setup = PreparePrintGeometry(settings);
            PrintDevice &device = printer.device();
            checkShift(device, setup.geometry, setup.shift);
            if (!beginDocument(device, report.address())) return;
            const int failures = Prompter::failuresShown();
            try {
                // Drawing failures abort this document before being rethrown to runPrinting.
                printPageOn(device, setup.geometry, setup.shift, page, settings,
                            report.reportEntries());
            } catch (...) {
                device.abortDocument();
                throw;
            }
            endDocument(device, failures);
        },
        QStringLiteral("打印当前页错误!"));
}

// Each page gets its own document, so a device that writes files asks for a file per page.
void PrintAllPages(const PrintReport &report, int pageCount)
{
    if (!printerReady()) return;
    AppPrinter &printer = appPrinter();
    runPrinting(
        [&] {
            const PageSettings settings = report.pageSettings();
            const PrintSetup setup = PreparePrintGeometry(settings);
            const QString title = report.address();
            const ReportEntries entries = report.reportEntries();
            PrintDevice &device = printer.device();
            // With no pages, the shift is not checked and nothing is begun.
            if (pageCount > 0) checkShift(device, setup.geometry, setup.shift);
            for (int n = 1; n <= pageCount; ++n) {
                // Cancelling the question for page n stops the loop. Pages before n are already
                // ended and kept.
                if (!beginDocument(device, title, QString(), pageCount > 1 ? n : 0)) return;
                const int failures = Prompter::failuresShown();
                try {
                    printPageOn(device, setup.geometry, setup.shift, n, settings, entries);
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
    guardedWithReason(
        [&] {
            // A null report does nothing. The busy check is left to PrintSelectedPages.
            if (!report) return;
            if (!appPrinter().hasPrinters()) {
                prompter().error(QStringLiteral("没有安装打印机!"));
                return;
            }
            PrintSelectedPages(*report);
        },
        QStringLiteral("打印错误!"));
}

void ExportPdf(PrintReport *report)
{
    if (!report) return;
    // Only std::exception is caught here. The printer's state and the preview's page files are not
    // used.
    try {
        const QString title = report->address();
        const QString file = askReportPdfFile(QStringLiteral("导出PDF"), title, 0);
        if (file.isEmpty()) return;
        // Drawn from memory: an open preview keeps the page files it shows.
        WriteReportPdf(file, title, report->pageSettings(), report->reportEntries());
    } catch (const std::exception &e) {
        prompter().error(QStringLiteral("导出PDF错误!\n") + failureText(e));
    }
}
