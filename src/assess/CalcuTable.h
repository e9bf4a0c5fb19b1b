#pragma once

#include "CalcuRow.h"

#include <QStringList>

// The danger calculation table as plain data: the grid widget only mirrors these rows.
namespace assess {

// The row and its columns belong to the store; the table's rules use them under these names.
using calcudata::CalcuColumn;
using calcudata::CalcuColumnCount;
using calcudata::calcuHeadings;
using calcudata::CalcuRow;
using calcudata::CalcuRows;
using calcudata::ColBldgConstitute;
using calcudata::ColComponentName;
using calcudata::ColComponentStructure;
using calcudata::ColComponentTotal;
using calcudata::ColCorrespondingFileItem;
using calcudata::ColDangerComponentNumber;
using calcudata::ColPartNumber;
using calcudata::renumberCalcuRows;

// Rows of a fresh table (a new report).
constexpr int NewCalcuTableRows = 10;

// Ten empty rows numbered 1 to 10.
CalcuRows ClearCalcuTable();

// Row actions. `current` is the 0-based index of the grid's current data row (-1 for none);
// each returns the 0-based index of the row that is current afterwards (-1 when no row is left).

// actnDangerGradeAdd: one empty row at the end, which becomes current.
int addCalcuRow(CalcuRows &rows);
// actnDangerGradeInsert: an empty row at `current`, the rows from there on move down; the empty
// row stays current. Without a valid current row the empty row is appended.
int insertCalcuRow(CalcuRows &rows, int current);
// actnDangerGradeDel: removes the current row, the rows below move up; the current row stays
// at the same index, or the new last row. Without a valid current row nothing changes.
int deleteCalcuRow(CalcuRows &rows, int current);

} // namespace assess
