#pragma once

#include <QString>

class Dataset;

// Writes the rows a dataset selects, every column, as an XML record set to path (through a
// temporary file and a rename). Throws AppError with the reason when the file cannot be written.
void writeResultSetXml(const Dataset &ds, const QString &path);
