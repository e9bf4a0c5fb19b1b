/*
 * Sets up the program's one current printer and turns its pixel measurements into millimetres.
 * appPrinter() holds a printer list and a device, both made on first use; device() picks the
 * default or else the first installed printer, and setPrinterList or selectPrinter replace that
 * device. InitPrinter merges a report's paper, built by deviceModeFor, into the device's mode.
 * MeasurePrinterPage and printerShift read the device's pixel sizes back as millimetres through
 * toMm, which throws on a zero resolution or an unusable size.
 */
#include "PrinterSetup.h"

#include "AppError.h"
#include "DrawSetup.h"
#include "Guard.h"
#include "PageSettings.h"
#include "Prompter.h"
#include "QtPrintDevice.h"
#include "Rounding.h"

#include <QCoreApplication>

#include <cmath>
#include <limits>

namespace {

int toMm(double pixels, int dpi)
{
    // A zero or negative dpi is refused here, before it could give an infinite or negative size.
    if (dpi <= 0) throw AppError(QStringLiteral("打印机的分辨率为零。"));
    // Pixels over dpi gives inches, and dividing by MMToInch turns them into millimetres; for
    // example 4961 pixels at 600 dpi is about 8.27 inches, which comes out as 210.
    const double mm = pixels / dpi / MMToInch;
    // The range check comes before the cast, so a NaN or a size beyond int never reaches
    // static_cast<int>.
    if (!std::isfinite(mm) || std::fabs(mm) > std::numeric_limits<int>::max())
        throw AppError(QStringLiteral("打印机报告的尺寸无效。"));
    return static_cast<int>(bankersRound(mm));
}

} // namespace

PrintGeometry PrintGeometry::of(const PageSettings &settings, int dpiX, int dpiY)
{
    PrintGeometry g;
    g.PageWidth = settings.PageWidth;
    g.PageHeight = settings.PageHeight;
    g.LeftMargin = settings.LeftMargin;
    g.TopMargin = settings.TopMargin;
    g.RightMargin = settings.RightMargin;
    g.BottomMargin = settings.BottomMargin;
    g.DpiX = dpiX;
    g.DpiY = dpiY;
    return g;
}

AppPrinter::AppPrinter() = default;
AppPrinter::~AppPrinter() = default;

AppPrinter &appPrinter()
{
    static AppPrinter printer;
    return printer;
}

void AppPrinter::setPrinterList(std::unique_ptr<PrinterList> list)
{
    // The old device was made by the previous list, so it is dropped first; the next device() call
    // makes one from the new list, and copies go back to 1. After a nullptr, as the post routine
    // passes, printers() makes Qt's list again if asked.
    m_device.reset();
    m_list = std::move(list);
    copies = 1;
}

PrinterList &AppPrinter::printers()
{
    // Qt's list is made only on first use, so a list set earlier with setPrinterList is the one
    // used.
    if (!m_list) m_list = std::make_unique<QtPrinterList>();
    return *m_list;
}

bool AppPrinter::hasPrinters()
{
    return !printers().printerNames().isEmpty();
}

PrintDevice &AppPrinter::device()
{
    if (!m_device) {
        // The printer goes before the application does, not after it with the statics.
        static const bool released = [] {
            qAddPostRoutine([] { appPrinter().setPrinterList(nullptr); });
            return true;
        }();
        Q_UNUSED(released);
        PrinterList &list = printers();
        const QStringList names = list.printerNames();
        if (names.isEmpty()) throw AppError(QStringLiteral("没有安装打印机!"));
        QString name = list.defaultPrinterName();
        // A default name that is not among the installed names, such as a removed queue, falls
        // back to the first name.
        if (!names.contains(name)) name = names.constFirst();
        // If createDevice throws, m_device stays empty and the next call tries again.
        m_device = list.createDevice(name);
    }
    return *m_device;
}

QString AppPrinter::printerName()
{
    return device().name();
}

void AppPrinter::selectPrinter(const QString &name)
{
    // Choosing the current printer again keeps its device and its settings. Any other name needs
    // an idle printer and gets a fresh device; a throwing createDevice leaves the current one in
    // place.
    if (m_device && m_device->name() == name) return;
    if (busy()) throw AppError(QStringLiteral("打印机忙,请等一会再打印!"));
    m_device = printers().createDevice(name);
}

bool AppPrinter::busy() const
{
    return m_device && m_device->inDocument();
}

DeviceMode deviceModeFor(const QString &PageStyle, int PageWidth, int PageHeight,
                         int PageOrientation)
{
    DeviceMode mode;
    // Any PageOrientation other than 0 is taken as landscape.
    mode.orientation = PageOrientation == 0 ? DeviceMode::Portrait : DeviceMode::Landscape;
    if (PageStyle == QLatin1String("B5")) {
        mode.paperSize = DeviceMode::B5;
    } else if (PageStyle == QLatin1String("A4")) {
        mode.paperSize = DeviceMode::A4;
    } else {
        // The sheet is described upright: a landscape page hands over its sides exchanged.
        mode.paperSize = DeviceMode::UserSize;
        // For example, a custom page 297 wide and 210 high in landscape gives width 2100 and
        // length 2970 tenths of a millimetre.
        const qint64 width = qint64(PageOrientation == 0 ? PageWidth : PageHeight) * 10;
        const qint64 length = qint64(PageOrientation == 0 ? PageHeight : PageWidth) * 10;
        // The bounds keep each side between 1 and 3276 mm (at most 32767 tenths); the message
        // shows the page's own millimetres.
        if (width <= 0 || length <= 0 || width > 32767 || length > 32767)
            throw AppError(QStringLiteral("纸张尺寸 %1 × %2 毫米超出打印机能接受的范围。")
                               .arg(PageWidth)
                               .arg(PageHeight));
        mode.paperWidth = int(width);
        mode.paperLength = int(length);
    }
    return mode;
}

bool InitPrinter(const QString &PageStyle, int PageWidth, int PageHeight, int PageOrientation)
{
    try {
        PrintDevice &device = appPrinter().device();
        const DeviceMode wanted = deviceModeFor(PageStyle, PageWidth, PageHeight, PageOrientation);
        // Only orientation and paper code are taken from the wanted mode; the rest of the device's
        // current mode is kept. Any exception, including device() finding no printer, becomes the
        // warning and false.
        DeviceMode mode = device.deviceMode();
        mode.orientation = wanted.orientation;
        mode.paperSize = wanted.paperSize;
        // Standard papers leave the custom length and width as they were.
        if (wanted.paperSize == DeviceMode::UserSize) {
            mode.paperWidth = wanted.paperWidth;
            mode.paperLength = wanted.paperLength;
        }
        device.setDeviceMode(mode);
        return true;
    } catch (...) {
        prompter().warning(withCaughtReason(QStringLiteral("初始化打印机错误!")));
        return false;
    }
}

void GetPrinterResolution(int &DpiX, int &DpiY)
{
    PrintDevice &device = appPrinter().device();
    DpiX = device.dpiX();
    DpiY = device.dpiY();
}

bool MeasurePrinterPage(int DpiX, int DpiY, int &PaperWidth, int &PaperHeight)
{
    try {
        const QSize page = appPrinter().device().physicalPage();
        PaperWidth = toMm(page.width(), DpiX);
        PaperHeight = toMm(page.height(), DpiY);
        return true;
    } catch (...) {
        prompter().warning(withCaughtReason(QStringLiteral("设置打印尺寸错误!")));
        return false;
    }
}

int printerShift(const PrintDevice &device, int DpiY)
{
    // A PDF has no unprintable edge to make up for.
    if (device.writesFile()) return 0;
    // For example, a top offset of 236 pixels in portrait at 600 dpi is halved to 118 pixels,
    // about 0.197 inch, which toMm gives as 5 mm.
    const QPoint offset = device.physicalOffset();
    const bool portrait = device.deviceMode().orientation == DeviceMode::Portrait;
    // A printer reporting no offset at all gets the fixed 4 mm in portrait or 6 mm in landscape.
    if (offset.x() == 0 && offset.y() == 0) return portrait ? 4 : 6;
    // Both orientations divide by the vertical resolution.
    return toMm((portrait ? offset.y() : offset.x()) / 2.0, DpiY);
}

int PrinterShift(int DpiY)
{
    return printerShift(appPrinter().device(), DpiY);
}
