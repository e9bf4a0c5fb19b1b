#pragma once

#include "Prompter.h"

class QWidget;

// The system's print dialog for a print request: the CUPS printers and Qt's "print to file"
// entry, which stands for the built-in PDF printer. False when the user cancelled.
bool runQtPrintDialog(Prompter::PrintRequest &request, QWidget *parent);
