#pragma once

#include "PrintReport.h"
#include "PrinterSetup.h"
#include "Prompter.h"

#include <QString>

// Printing a report's page files. Each command shows its own messages.

// The geometry a report is drawn with on the current printer, and the printer's shift in mm.
struct PrintSetup
{
    PrintGeometry geometry;
    int shift = 5;
};
// Whether the application's printer can take a job: a printer installed and none printing now;
// says why not.
bool printerReady();

// The print dialog's request for the application's printer: its printers and the current one,
// the copies chosen last, every one of pageCount pages, and for the PDF printer a file named
// pdfName (without ".pdf") in the folder of the last PDF.
Prompter::PrintRequest printRequestFor(int pageCount, const QString &pdfName);

// Prepares the current printer for the report's paper and measures it: the shift is 5 after a
// measuring failure, with its message.
PrintSetup PreparePrintGeometry(const PageSettings &settings);
// Writes the report's page files and prints the print dialog's range and copies, one document
// (the main window's print command).
void PrintSelectedPages(const PrintReport &report);
// Page `page` of the page files written last (the preview's), one document.
void PrintCurrentPage(const PrintReport &report, int page);
// Pages 1..pageCount of the page files written last, one document each.
void PrintAllPages(const PrintReport &report, int pageCount);

// The main window's print command: the printer check, then PrintSelectedPages.
void FilePrint(PrintReport *report);

// Saves every page of the report as one PDF file, without a print dialog and without touching
// the current printer.
void ExportPdf(PrintReport *report);

// The same for a report given by its entries and settings, to `file`, drawn from memory: no
// page files, no dialogs. The file is whole or not written; throws AppError with the reason.
void WriteReportPdf(const QString &file, const QString &title, const PageSettings &settings,
                    const ReportEntries &entries);
// The same on a PDF device of NewPdfDevice(). Qt's printer is made on the window's thread; the
// device may then draw on another thread (one at a time), where a MessageLog takes the
// drawing's messages. A device writes one document after another.
std::unique_ptr<PrintDevice> NewPdfDevice();
void WriteReportPdf(PrintDevice &device, const QString &file, const QString &title,
                    const PageSettings &settings, const ReportEntries &entries);

// The folder a file the user saves is offered in: where the last PDF or workbook went, else the
// documents folder, else home (never the program's Temp folder).
QString outputFolder();
// Asks where a file goes, offering `fileName` in outputFolder(); a name typed without the
// suffix gets it. The folder is remembered. Empty when the user cancelled.
QString askOutputFile(const QString &title, const QString &fileName, const QString &filter,
                      const QString &suffix);
QString askPdfFile(const QString &title, const QString &fileName);

// A file name made of a report's address: characters a file name cannot hold are replaced.
QString pdfFileNameFor(const QString &address);
