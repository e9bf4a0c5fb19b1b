#pragma once

#include "PrintReport.h"
#include "PrinterSetup.h"

#include <QString>

// Printing the page files of the current report. Each command shows its own messages.

// Prepares the current printer for the report's paper, fills PrintGeometry and returns the
// printer shift in mm (5 after a measuring failure, with its message).
int PreparePrintGeometry();
// Draws page file n on the open document of the current printer, margins corrected by the
// shift; refuses with a message when the shift passes the top (left) margin.
void PrintPage(int shift, int n);
// The print dialog's range and copies, one document (the main window's print command).
void PrintSelectedPages();
// The preview's page, one document.
void PrintCurrentPage();
// Every page, one document each.
void PrintAllPages();

// The main window's print command: the printer check, the title and PrintSelectedPages.
void FilePrint(PrintReport *report);

// Saves both pages of the report as one PDF file, without a print dialog and without touching
// the current printer.
void ExportPdf(PrintReport *report);

// A file name made of a report's address: characters a file name cannot hold are replaced.
QString pdfFileNameFor(const QString &address);
