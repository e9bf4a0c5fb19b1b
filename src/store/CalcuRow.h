#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <array>

// A row of a report's danger calculation table, as table CalcuData keeps it and the grid shows it.
namespace calcudata {

// Grid columns of the calculation table, in order.
enum CalcuColumn
{
    ColPartNumber = 0,            // row number 1..n
    ColBldgConstitute = 1,        // part of the building
    ColComponentName = 2,         // member name
    ColComponentStructure = 3,    // member structure
    ColComponentTotal = 4,        // number of members
    ColDangerComponentNumber = 5, // number of dangerous members
    ColCorrespondingFileItem = 6, // clause number
    CalcuColumnCount = 7
};

// One data row of the table: the texts of grid columns 0..6. A stored row (table CalcuData)
// carries the report number besides.
using CalcuRow = std::array<QString, CalcuColumnCount>;
using CalcuRows = QList<CalcuRow>;

// The seven headings of the heading row (SetGridHeaders).
const QStringList &calcuHeadings();

// Column 0 of every row := its 1-based number.
inline void renumberCalcuRows(CalcuRows &rows)
{
    for (qsizetype i = 0; i < rows.size(); ++i)
        rows[i][ColPartNumber] = QString::number(i + 1);
}

} // namespace calcudata
