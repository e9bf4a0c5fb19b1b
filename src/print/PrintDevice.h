#pragma once

#include "Canvas.h"

#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

// Paper and orientation as a printer's settings hold them: the sheet is described upright, a
// landscape page therefore has its sides exchanged.
struct DeviceMode
{
    enum Orientation
    {
        Portrait = 1,
        Landscape = 2
    };
    enum Paper
    {
        A4 = 9,
        B5 = 13,
        UserSize = 256
    }; // B5 is JIS B5, 182 x 257 mm

    int orientation = Portrait;
    int paperSize = A4;
    int paperWidth = 2100;  // tenths of a millimetre, user-defined paper only
    int paperLength = 2970; // tenths of a millimetre, user-defined paper only

    bool operator==(const DeviceMode &o) const
    {
        return orientation == o.orientation && paperSize == o.paperSize &&
               paperWidth == o.paperWidth && paperLength == o.paperLength;
    }
};

// One installed printer: its settings, its measurements in printer pixels and its documents.
// The page canvas of an open document has its origin at the first printable pixel, one logical
// unit per printer pixel. Failures throw AppError with a complete Chinese sentence.
class PrintDevice
{
public:
    virtual ~PrintDevice() = default;

    virtual QString name() const = 0;
    // Whether the device writes a PDF file instead of sending the job to a print queue.
    virtual bool writesFile() const = 0;

    virtual DeviceMode deviceMode() const = 0;
    virtual void setDeviceMode(const DeviceMode &mode) = 0;

    // Printer pixels per inch, across and down.
    virtual int dpiX() const = 0;
    virtual int dpiY() const = 0;
    // The whole sheet in the current paper and orientation.
    virtual QSize physicalPage() const = 0;
    // From the sheet's top-left corner to the first printable pixel.
    virtual QPoint physicalOffset() const = 0;
    virtual QSize printableArea() const = 0;

    // Opens a document; outputFile is the PDF to write for a device that writes files.
    virtual void beginDocument(const QString &title, const QString &outputFile) = 0;
    virtual bool inDocument() const = 0;
    virtual Canvas &pageCanvas() = 0;
    virtual void newPage() = 0;
    // Ends the document; throws when the job could not be handed over.
    virtual void endDocument() = 0;
    // Ends a document after a failure, without throwing.
    virtual void abortDocument() = 0;
};

// The installed printers: the print queues of the system and the built-in PDF printer.
class PrinterList
{
public:
    virtual ~PrinterList() = default;
    virtual QStringList printerNames() const = 0;
    virtual QString defaultPrinterName() const = 0;
    // The built-in PDF printer's name (always among printerNames unless there is no printer).
    virtual QString pdfPrinterName() const = 0;
    // A device for an installed printer; throws AppError when it is not (or no longer) there.
    virtual std::unique_ptr<PrintDevice> createDevice(const QString &name) = 0;
};
