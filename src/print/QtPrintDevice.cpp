/*
 * Drives Qt's QPrinter for one installed queue or for the built-in PDF printer, and lists those
 * printers. A device keeps its DeviceMode and applies it to the QPrinter as a Qt page size and
 * orientation. A document runs beginDocument, pageCanvas and newPage, then endDocument or
 * abortDocument. A queue is painted on directly, while a PDF is painted through a QPdfWriter into
 * an in-memory buffer. Only at the end is that PDF checked, passed through fixPdfTextLayer, and
 * written and committed through SafeFile. discardFile drops the buffer, the writer and any
 * uncommitted file on each failure path and in the destructor.
 */
#include "QtPrintDevice.h"

#include "AppError.h"
#include "PainterCanvas.h"
#include "PdfText.h"
#include "SafeFile.h"

#include <QPageSize>
#include <QPdfWriter>
#include <QPrinterInfo>

namespace {

// The PDF printer draws at a resolution fine enough for print shops.
constexpr int PdfResolution = 600;

// The two standard codes map to Qt's sizes and every other code to a custom size in millimetres,
// e.g. paperWidth 2100 and paperLength 2970 become 210 × 297 mm. ExactMatch keeps that size as
// given instead of letting Qt snap it to a nearby standard size.
QPageSize pageSizeOf(const DeviceMode &mode)
{
    switch (mode.paperSize) {
    case DeviceMode::A4:
        return {QPageSize::A4};
    case DeviceMode::B5:
        return {QPageSize::JisB5};
    default:
        break;
    }
    // The settings hold tenths of a millimetre in 16 bits.
    if (mode.paperWidth <= 0 || mode.paperLength <= 0 || mode.paperWidth > 32767 ||
        mode.paperLength > 32767)
        throw AppError(QStringLiteral("纸张尺寸 %1 × %2 毫米超出打印机能接受的范围。")
                           .arg(mode.paperWidth / 10.0)
                           .arg(mode.paperLength / 10.0));
    return QPageSize(QSizeF(mode.paperWidth / 10.0, mode.paperLength / 10.0), QPageSize::Millimeter,
                     QString(), QPageSize::ExactMatch);
}

int rounded(qreal v)
{
    return qRound(v);
}

} // namespace

QString pdfPrinterDisplayName()
{
    return QStringLiteral("PDF文件");
}

QtPrintDevice::QtPrintDevice(const QString &name, const QString &queue)
    : m_name(name), m_queue(queue), m_printer(QPrinter::HighResolution)
{
    // The PDF printer gets PdfFormat at PdfResolution; any other device names its CUPS queue.
    if (queue.isEmpty()) {
        m_printer.setOutputFormat(QPrinter::PdfFormat);
        m_printer.setResolution(PdfResolution);
    } else {
        m_printer.setPrinterName(queue);
    }
    // Applies the default A4 portrait mode so the QPrinter matches m_mode from the start; this can
    // throw out of the constructor.
    setDeviceMode(m_mode);
}

QtPrintDevice::~QtPrintDevice()
{
    // A device destroyed mid-document ends its painter first, then drops any unfinished PDF.
    if (m_painter.isActive()) m_painter.end();
    discardFile();
}

void QtPrintDevice::setDeviceMode(const DeviceMode &mode)
{
    const QPageSize size = pageSizeOf(mode);
    if (!size.isValid()) throw AppError(QStringLiteral("纸张尺寸无效。"));
    const auto orientation =
        mode.orientation == DeviceMode::Landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
    // Size goes first, then orientation; m_mode is updated only after both calls have succeeded.
    if (!m_printer.setPageSize(size))
        throw AppError(QStringLiteral("打印机“%1”不能使用纸张 %2。").arg(m_name, size.name()));
    if (!m_printer.setPageOrientation(orientation))
        throw AppError(QStringLiteral("打印机“%1”不能设置打印方向。").arg(m_name));
    m_mode = mode;
}

int QtPrintDevice::dpiX() const
{
    // With HighResolution this is the printer's own resolution; the PDF printer reports the
    // PdfResolution set in the constructor.
    return m_printer.logicalDpiX();
}

int QtPrintDevice::dpiY() const
{
    return m_printer.logicalDpiY();
}

QSize QtPrintDevice::physicalPage() const
{
    const QRectF paper = m_printer.paperRect(QPrinter::DevicePixel);
    return {rounded(paper.width()), rounded(paper.height())};
}

QPoint QtPrintDevice::physicalOffset() const
{
    // The page rect's top-left in device pixels is where the driver's margins let printing start,
    // measured from the paper's corner.
    const QRectF page = m_printer.pageRect(QPrinter::DevicePixel);
    return {rounded(page.left()), rounded(page.top())};
}

QSize QtPrintDevice::printableArea() const
{
    const QRectF page = m_printer.pageRect(QPrinter::DevicePixel);
    return {rounded(page.width()), rounded(page.height())};
}

void QtPrintDevice::beginDocument(const QString &title, const QString &outputFile)
{
    if (inDocument()) throw AppError(QStringLiteral("打印机“%1”正在打印。").arg(m_name));
    if (writesFile()) {
        if (outputFile.isEmpty()) throw AppError(QStringLiteral("没有指定PDF文件。"));
        // The target's folder is checked (and the new file begun) before anything is drawn.
        m_out = std::make_unique<SafeFile>(outputFile);
        try {
            // If SafeFile cannot open, it is dropped and the error passes on with no document
            // begun.
            m_out->open();
        } catch (...) {
            m_out.reset();
            throw;
        }
        // The printer object keeps the paper; the document is drawn into memory with it.
        m_pdfBuffer.setData(QByteArray());
        m_pdfBuffer.open(QIODevice::WriteOnly);
        m_writer = std::make_unique<QPdfWriter>(&m_pdfBuffer);
        // The writer takes the printer's resolution and page layout, so the PDF pages carry the
        // paper and orientation that setDeviceMode applied.
        m_writer->setResolution(m_printer.resolution());
        m_writer->setPageLayout(m_printer.pageLayout());
        m_writer->setTitle(title);
        m_writer->setCreator(QStringLiteral("Lumarel房屋安全鉴定管理系统"));
    } else if (QPrinterInfo::printerInfo(m_queue).isNull()) {
        throw AppError(QStringLiteral("打印机“%1”已不存在，请重新选择打印机。").arg(m_name));
    }
    // Copies are made by the program, within the one document.
    m_printer.setCopyCount(1);
    m_printer.setDocName(title);
    m_printer.setCreator(QStringLiteral("Lumarel房屋安全鉴定管理系统"));
    // The painter draws on the writer for a PDF and otherwise on the QPrinter; if begin fails, the
    // opened file and the buffer are discarded.
    if (!m_painter.begin(m_writer ? static_cast<QPaintDevice *>(m_writer.get()) : &m_printer)) {
        discardFile();
        throw AppError(QStringLiteral("不能在打印机“%1”上开始打印。").arg(m_name));
    }
    // The canvas wraps the painter and is told whether the page is portrait; it lives until the
    // document ends.
    m_canvas =
        std::make_unique<PainterCanvas>(m_painter, m_mode.orientation == DeviceMode::Portrait);
}

Canvas &QtPrintDevice::pageCanvas()
{
    if (!m_canvas) throw AppError(QStringLiteral("打印机“%1”没有打开的文档。").arg(m_name));
    return *m_canvas;
}

void QtPrintDevice::newPage()
{
    // Refused outside a document as well as when Qt cannot add a page.
    if (!inDocument() || !(m_writer ? m_writer->newPage() : m_printer.newPage()))
        throw AppError(QStringLiteral("打印机“%1”不能开始新的一页。").arg(m_name));
}

void QtPrintDevice::endDocument()
{
    if (!inDocument()) return;
    // The canvas goes before the painter ends, since it draws with that painter.
    m_canvas.reset();
    const bool ended = m_painter.end();
    // A queue job also fails when the printer ends in the Error state; a PDF's bytes are checked
    // afterwards in finishFile.
    const bool ok = ended && (m_writer || m_printer.printerState() != QPrinter::Error);
    if (!ok) {
        discardFile();
        throw AppError(QStringLiteral("打印机“%1”没有接受打印作业。").arg(m_name));
    }
    finishFile();
}

void QtPrintDevice::abortDocument()
{
    if (!inDocument()) return;
    m_canvas.reset();
    // The result of end() is ignored, since this path must not throw.
    m_painter.end();
    discardFile();
}

void QtPrintDevice::finishFile()
{
    if (!m_out) return;
    m_writer.reset(); // the document is complete in the buffer
    QByteArray pdf = m_pdfBuffer.data();
    m_pdfBuffer.close();
    m_pdfBuffer.setData(QByteArray());
    // pdfDefect gives a non-empty description when the drawn bytes are not a whole PDF, and then
    // nothing reaches the disk.
    const QString defect = pdfDefect(pdf);
    if (!defect.isEmpty()) {
        discardFile();
        throw AppError(QStringLiteral("生成的PDF文件不完整（%1），可能是内存不足。").arg(defect));
    }
    fixPdfTextLayer(pdf);
    try {
        m_out->write(pdf);
        // A failure in either write or commit discards the unfinished file and rethrows.
        m_out->commit();
    } catch (...) {
        discardFile();
        throw;
    }
    // After a commit this only releases the SafeFile and clears the buffer.
    discardFile();
}

// Kept noexcept because the destructor and the error paths call it.
void QtPrintDevice::discardFile() noexcept
{
    m_out.reset(); // an uncommitted file is removed, the old one stays
    m_writer.reset();
    m_pdfBuffer.close();
    m_pdfBuffer.setData(QByteArray());
}

QStringList QtPrinterList::printerNames() const
{
    QStringList names = QPrinterInfo::availablePrinterNames();
    // The PDF printer is always appended last, so this list is never empty and hasPrinters() is
    // always true with it.
    names << pdfPrinterName();
    return names;
}

QString QtPrinterList::defaultPrinterName() const
{
    // The system's default queue, else the first queue, else the PDF printer.
    const QString name = QPrinterInfo::defaultPrinterName();
    if (!name.isEmpty()) return name;
    const QStringList queues = QPrinterInfo::availablePrinterNames();
    return queues.isEmpty() ? pdfPrinterName() : queues.constFirst();
}

QString QtPrinterList::pdfPrinterName() const
{
    return pdfPrinterDisplayName();
}

std::unique_ptr<PrintDevice> QtPrinterList::createDevice(const QString &name)
{
    // The PDF printer's name makes a device with an empty queue; any other name must be a queue Qt
    // still knows.
    if (name == pdfPrinterName()) return std::make_unique<QtPrintDevice>(name, QString());
    if (QPrinterInfo::printerInfo(name).isNull())
        throw AppError(QStringLiteral("打印机“%1”已不存在，请重新选择打印机。").arg(name));
    return std::make_unique<QtPrintDevice>(name, name);
}
