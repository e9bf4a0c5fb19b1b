/*
 * Runs Qt's print dialog on a temporary QPrinter preset from a print request. When the user
 * accepts, it copies the printer, output file, copies and page range back into the request.
 */
#include "QtPrintDialog.h"

#include <QAbstractPrintDialog>
#include <QPrintDialog>
#include <QPrinter>

bool runQtPrintDialog(Prompter::PrintRequest &request, QWidget *parent)
{
    QPrinter printer(QPrinter::HighResolution);
    // An empty printer name also means the PDF printer, shown as Qt's print-to-file with the
    // request's output file.
    const bool pdf = request.printer.isEmpty() || request.printer == request.pdfPrinter;
    if (pdf) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(request.outputFile);
    } else {
        printer.setPrinterName(request.printer);
    }
    // A copy count below 1 is raised to 1.
    printer.setCopyCount(qMax(1, request.copies));
    printer.setFromTo(request.fromPage, request.toPage);
    printer.setPrintRange(request.allPages ? QPrinter::AllPages : QPrinter::PageRange);

    QPrintDialog dialog(&printer, parent);
    QAbstractPrintDialog::PrintDialogOptions options = QAbstractPrintDialog::PrintToFile;
    // The page range is offered only when the request has page numbers, limited to minPage through
    // maxPage.
    if (request.pageNumbers) {
        options |= QAbstractPrintDialog::PrintPageRange;
        dialog.setMinMax(request.minPage, request.maxPage);
    }
    dialog.setOptions(options);
    if (dialog.exec() != QDialog::Accepted) return false;

    // Print-to-file chosen in the dialog maps back to the built-in PDF printer; a queue clears the
    // output file.
    if (printer.outputFormat() == QPrinter::PdfFormat) {
        request.printer = request.pdfPrinter;
        request.outputFile = printer.outputFileName();
    } else {
        request.printer = printer.printerName();
        request.outputFile.clear();
    }
    request.copies = printer.copyCount();
    // Any range other than PageRange counts as all pages.
    request.allPages = printer.printRange() != QPrinter::PageRange;
    request.fromPage = printer.fromPage();
    request.toPage = printer.toPage();
    return true;
}
