#pragma once

#include "PrintDevice.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

class PainterCanvas;
class SafeFile;

// A printer through Qt's print support: a CUPS queue, or the built-in PDF printer that writes
// a PDF file. Its printable area is the page layout Qt gives the printer (the margins of the
// driver), so the physical offsets are what the driver reports.
class QtPrintDevice : public PrintDevice
{
public:
    // queue empty: the PDF printer.
    QtPrintDevice(const QString &name, const QString &queue);
    ~QtPrintDevice() override;

    QString name() const override { return m_name; }
    bool writesFile() const override { return m_queue.isEmpty(); }
    DeviceMode deviceMode() const override { return m_mode; }
    void setDeviceMode(const DeviceMode &mode) override;
    int dpiX() const override;
    int dpiY() const override;
    QSize physicalPage() const override;
    QPoint physicalOffset() const override;
    QSize printableArea() const override;

    void beginDocument(const QString &title, const QString &outputFile) override;
    bool inDocument() const override { return m_painter.isActive(); }
    Canvas &pageCanvas() override;
    void newPage() override;
    void endDocument() override;
    void abortDocument() override;

    QPrinter &printer() { return m_printer; }

private:
    // The drawn PDF, checked whole, goes to its chosen name (SafeFile); throws when it cannot.
    void finishFile();
    void discardFile() noexcept;

    QString m_name;
    QString m_queue;
    QPrinter m_printer;
    DeviceMode m_mode;
    QPainter m_painter;
    std::unique_ptr<PainterCanvas> m_canvas;
    // Qt's PDF writer checks none of its writes: it writes into memory, and only the finished,
    // checked document is written to the disk, through the one checked path.
    QBuffer m_pdfBuffer;
    std::unique_ptr<QPdfWriter> m_writer; // while a PDF document is open
    std::unique_ptr<SafeFile> m_out;      // the PDF asked for
};

// The CUPS queues Qt sees, plus the PDF printer.
class QtPrinterList : public PrinterList
{
public:
    QStringList printerNames() const override;
    QString defaultPrinterName() const override;
    QString pdfPrinterName() const override;
    std::unique_ptr<PrintDevice> createDevice(const QString &name) override;
};

// The name of the built-in PDF printer.
QString pdfPrinterDisplayName();
