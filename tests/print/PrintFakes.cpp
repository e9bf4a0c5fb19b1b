/*
 * Provides test doubles for printing. RecordingPrintDevice stores each document's pages as lists
 * of recorded drawing ops, and FakePrinterList hands such devices out by name. FakeReport serves
 * page settings and entries without a report window. A device goes through beginDocument, then any
 * number of newPage calls, then endDocument or abortDocument. Every one of these steps closes the
 * current canvas into the last document.
 */
#include "PrintFakes.h"

#include "AppError.h"
#include "PrinterSetup.h"
#include "Prompter.h"

#include <cmath>

RecordingPrintDevice::RecordingPrintDevice(QString name, bool pdf)
    : m_name(std::move(name)), m_pdf(pdf)
{
}

void RecordingPrintDevice::setDeviceMode(const DeviceMode &m)
{
    if (refuseMode) throw AppError(QStringLiteral("驱动程序拒绝了设置。"));
    mode = m;
}

QSize RecordingPrintDevice::physicalPage() const
{
    // The default page is A4 in millimetres, converted to dots below. For example, portrait A4 at
    // 600 dpi gives 210/25.4*600 ≈ 4960.6 → 4961 by 297/25.4*600 ≈ 7015.7 → 7016.
    double w = 210;
    double h = 297;
    if (mode.paperSize == DeviceMode::B5) {
        w = 182;
        h = 257;
    } else if (mode.paperSize == DeviceMode::UserSize) {
        // A UserSize paper is given in tenths of a millimetre.
        w = mode.paperWidth / 10.0;
        h = mode.paperLength / 10.0;
    }
    if (mode.orientation == DeviceMode::Landscape) std::swap(w, h);
    return {int(std::lround(w / 25.4 * resolutionX)), int(std::lround(h / 25.4 * resolutionY))};
}

QSize RecordingPrintDevice::printableArea() const
{
    // The offset is taken off both sides of each axis. For example, an offset of (100,50) on
    // 4961x7016 leaves 4761x6916.
    return physicalPage() - QSize(2 * offset.x(), 2 * offset.y());
}

void RecordingPrintDevice::beginDocument(const QString &title, const QString &outputFile)
{
    // Only one document may be open at a time, and m_canvas marks it.
    if (inDocument()) throw AppError(QStringLiteral("正在打印。"));
    Document d;
    d.title = title;
    d.file = outputFile;
    documents << d;
    m_canvas = std::make_unique<RecordingCanvas>(mode.orientation == DeviceMode::Portrait);
}

Canvas &RecordingPrintDevice::pageCanvas()
{
    if (!m_canvas) throw AppError(QStringLiteral("没有打开的文档。"));
    return *m_canvas;
}

// The current canvas ops go to the last document, so this needs an open document.
void RecordingPrintDevice::closePage()
{
    documents.last().pages << m_canvas->ops;
}

void RecordingPrintDevice::newPage()
{
    closePage();
    m_canvas = std::make_unique<RecordingCanvas>(mode.orientation == DeviceMode::Portrait);
}

void RecordingPrintDevice::endDocument()
{
    // Without an open document this is a no-op. Otherwise the last page is kept even if nothing
    // was drawn on it.
    if (!m_canvas) return;
    closePage();
    m_canvas.reset();
    documents.last().ended = true;
}

void RecordingPrintDevice::abortDocument()
{
    if (!m_canvas) return;
    closePage();
    m_canvas.reset();
    documents.last().aborted = true;
}

std::unique_ptr<PrintDevice> FakePrinterList::createDevice(const QString &name)
{
    // Names that were never listed, or that the test has since put in `removed`, fail like a
    // vanished printer.
    if (!m_names.contains(name) || removed.contains(name))
        throw AppError(QStringLiteral("打印机“%1”已不存在，请重新选择打印机。").arg(name));
    // The last listed name is the PDF printer. The returned pointer owns the device, and `made`
    // keeps only a raw pointer.
    auto device = std::make_unique<RecordingPrintDevice>(name, name == pdfPrinterName());
    device->offset = offset;
    device->resolutionX = dpiX;
    device->resolutionY = dpiY;
    made << device.get();
    return device;
}

ReportEntries FakeReport::reportEntries() const
{
    // Without a source, the entries are a default ReportEntries.
    ReportEntries e = source ? source->reportEntries() : ReportEntries();
    // As the report window makes its entries: page setup's choice from config.ini.
    if (photosPerPageFromConfig) e.photosPerPage = LoadPhotosPerPage();
    return e;
}

// Always succeeds. `stores` counts calls so tests can check how often settings were written.
bool FakeReport::setPageSettings(const PageSettings &settings)
{
    row = settings;
    modified = true;
    ++stores;
    return true;
}

FakePrinterList *installFakePrinters(QStringList names)
{
    auto list = std::make_unique<FakePrinterList>(std::move(names));
    // The raw pointer is taken before ownership moves to the printer object.
    FakePrinterList *raw = list.get();
    appPrinter().setPrinterList(std::move(list));
    return raw;
}

int pageKind(const QList<RecordingCanvas::Op> &ops)
{
    // The first op whose text matches the cover label or the form heading decides the result.
    for (const RecordingCanvas::Op &op : ops) {
        if (op.text == QStringLiteral("委托单位/个人：")) return 1;
        if (op.text == QStringLiteral("一、委托单位/个人情况")) return 2;
    }
    return 0;
}
