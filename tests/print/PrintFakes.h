#pragma once

#include "PageSettings.h"
#include "PrintDevice.h"
#include "PrintReport.h"
#include "RecordingCanvas.h"

#include <QList>

#include <memory>

// A printer that records its documents: each page is the list of drawing calls made on it.
class RecordingPrintDevice : public PrintDevice
{
public:
    struct Document
    {
        QString title;
        QString file;
        QList<QList<RecordingCanvas::Op>> pages;
        bool ended = false;
        bool aborted = false;
    };

    explicit RecordingPrintDevice(QString name, bool pdf = false);

    QString name() const override { return m_name; }
    bool writesFile() const override { return m_pdf; }
    DeviceMode deviceMode() const override { return mode; }
    void setDeviceMode(const DeviceMode &m) override;
    int dpiX() const override { return resolutionX; }
    int dpiY() const override { return resolutionY; }
    QSize physicalPage() const override;
    QPoint physicalOffset() const override { return offset; }
    QSize printableArea() const override;
    void beginDocument(const QString &title, const QString &outputFile) override;
    bool inDocument() const override { return m_canvas != nullptr; }
    Canvas &pageCanvas() override;
    void newPage() override;
    void endDocument() override;
    void abortDocument() override;

    DeviceMode mode;
    int resolutionX = 600;
    int resolutionY = 600;
    QPoint offset;
    bool refuseMode = false; // the driver refuses every device mode
    QList<Document> documents;

private:
    void closePage();

    QString m_name;
    bool m_pdf;
    std::unique_ptr<RecordingCanvas> m_canvas;
};

// Installed printers for tests: none, or recording printers with the given names (the last one
// stands for the PDF printer). Devices made are kept in `made` (owned by the printer object).
class FakePrinterList : public PrinterList
{
public:
    explicit FakePrinterList(QStringList names) : m_names(std::move(names)) {}
    QStringList printerNames() const override { return m_names; }
    QString defaultPrinterName() const override { return m_names.value(0); }
    QString pdfPrinterName() const override { return m_names.value(m_names.size() - 1); }
    std::unique_ptr<PrintDevice> createDevice(const QString &name) override;

    QStringList removed; // printers gone since they were listed
    QPoint offset;
    int dpiX = 600;
    int dpiY = 600;
    QList<RecordingPrintDevice *> made;

private:
    QStringList m_names;
};

// A report window as printing sees it; its row is a PageSettings record, its entries those of
// `source` (none without).
class FakeReport : public PrintReport
{
public:
    ReportEntries reportEntries() const override;
    QString address() const override { return addressText; }
    PageSettings pageSettings() const override { return row; }
    bool setPageSettings(const PageSettings &settings) override;

    const ReportEntrySource *source = nullptr;
    QString addressText = QStringLiteral("西湖区文一西路128号3幢");
    PageSettings row;
    bool modified = false;
    int stores = 0;
    bool photosPerPageFromConfig = false; // the entries' photos per page read as the window does
};

// Installs a FakePrinterList in the printer object; returns it (owned by the printer object).
FakePrinterList *installFakePrinters(QStringList names);

// Which page of the report a recorded page shows: 1 cover, 2 form, 0 neither.
int pageKind(const QList<RecordingCanvas::Op> &ops);
