#pragma once

#include "Report.h"

#include <QList>
#include <QString>

#include <array>

// Report template files (*.Btp): the texts and the calculation table of one report, so a new
// report can start from them. Little-endian; a string is a 32-bit length and that many GBK
// bytes, at most 3000:
//   55 AA, version 3, 28 texts, R (table rows with the heading row), (R + 1) x 7 cells.
// Rows 1 .. R - 1 hold the table's columns 1 to 6 and an empty seventh; the last two rows are
// written empty and dropped on reading.
namespace btp {

constexpr int TextCount = 28;
constexpr int CellColumns = 6;
constexpr int StringLimit = 3000;
// Data rows of the calculation table a template may hold: far more than a building has, few
// enough to be read at once.
constexpr int RowLimit = 1000;

struct ReportTemplate
{
    std::array<QString, TextCount> texts;         // in file order; memos with "\n" line breaks
    QList<std::array<QString, CellColumns>> rows; // the table's data rows, columns 1 to 6
};

// ProjectTab column and the label users know each text by, in file order.
const std::array<const char *, TextCount> &textColumns();
QString textLabel(int index);

// The file's bytes. A text over 3000 bytes is refused with an AppError naming its field: the
// format cannot carry it and cutting it would lose what the user wrote. So is a table of more
// than RowLimit rows.
QByteArray encode(const ReportTemplate &t);
// Reads a template; "文件格式不对..." (AppError) for anything that is not one, read only
// within the file and the format's limits; a table of more than RowLimit rows is refused with
// its own message.
ReportTemplate decode(const QByteArray &bytes);

// Writes through a temporary file and a rename (SafeFile): a failed write leaves no half
// template under the name, and an older file of that name stays until the new one is complete.
void writeFile(const QString &path, const ReportTemplate &t);
// Reads a template file as it is read, never more than the format allows; anything that is not
// a regular file is refused before it is opened.
ReportTemplate readFile(const QString &path);

QString formatError(); // "文件格式不对..."

// A report's template: its 28 texts (areas as shown) and its calculation rows.
ReportTemplate templateOf(const Report &report);
// A template's texts and rows into a report, as if typed into its fields: an area whose text is
// what the report shows keeps its stored value; the rows are numbered afresh. The number, the
// dates, the page settings and the grading stay.
void applyTo(const ReportTemplate &t, Report &report);

} // namespace btp
