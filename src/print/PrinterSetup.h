#pragma once

#include "PageSettings.h"
#include "PrintDevice.h"

#include <QString>

#include <memory>

// The page geometry the preview and the print path draw with: a report's paper and margins (mm)
// and the resolution of the device drawn on.
struct PrintGeometry
{
    int PageWidth = 0;
    int PageHeight = 0;
    int LeftMargin = 0;
    int TopMargin = 0;
    int RightMargin = 0;
    int BottomMargin = 0;
    int DpiX = 0;
    int DpiY = 0;

    // The paper and margins of the settings, at the given resolution.
    static PrintGeometry of(const PageSettings &settings, int dpiX, int dpiY);
};

// The application's printer: the current one of the installed printers, the settings the program
// has given it and the copies chosen in the print dialog. One for the whole program, as the
// user's choice of printer is.
class AppPrinter
{
public:
    AppPrinter();
    ~AppPrinter();

    // The installed printers; the program uses Qt's (CUPS and PDF), tests their own.
    void setPrinterList(std::unique_ptr<PrinterList> list);
    PrinterList &printers();
    bool hasPrinters();

    // The current printer, chosen in the print dialog or else the default one. Throws AppError
    // when there is none or it cannot be reached.
    PrintDevice &device();
    QString printerName();
    // Makes another installed printer the current one; it starts with its own settings.
    void selectPrinter(const QString &name);

    // A document is open on the current printer.
    bool busy() const;

    int copies = 1; // chosen in the last print dialog

private:
    std::unique_ptr<PrinterList> m_list;
    std::unique_ptr<PrintDevice> m_device;
};
AppPrinter &appPrinter();

// Sets the current printer's paper and orientation from a report's page settings. "B5" and "A4"
// (exact case) are those papers, anything else is custom paper of the page's own size. Shows
// "初始化打印机错误!" and returns false on failure.
bool InitPrinter(const QString &PageStyle, int PageWidth, int PageHeight, int PageOrientation);
// Logical pixels per inch of the current printer. Throws AppError when there is no printer.
void GetPrinterResolution(int &DpiX, int &DpiY);
// The sheet's size in mm as the printer reports it; "设置打印尺寸错误!" and false on failure,
// leaving an output not yet computed unchanged.
bool MeasurePrinterPage(int DpiX, int DpiY, int &PaperWidth, int &PaperHeight);
// Half the printer's physical offset in mm (top in portrait, left in landscape), or 4 / 6 mm
// when the printer reports none. Throws AppError on failure.
int PrinterShift(int DpiY);

// The device mode a report's paper needs (the paper rules of InitPrinter).
DeviceMode deviceModeFor(const QString &PageStyle, int PageWidth, int PageHeight,
                         int PageOrientation);
// The same rules on any device, and the shift of a device; used for the PDF export too.
int printerShift(const PrintDevice &device, int DpiY);
