/*
 * Applies the calculation table's row actions to plain rows; each change renumbers the rows
 * through renumberCalcuRows, so their numbers follow their new order.
 */
#include "CalcuTable.h"

namespace assess {

CalcuRows ClearCalcuTable()
{
    CalcuRows rows(NewCalcuTableRows);
    renumberCalcuRows(rows);
    return rows;
}

int addCalcuRow(CalcuRows &rows)
{
    rows.append(CalcuRow{});
    renumberCalcuRows(rows);
    return int(rows.size() - 1);
}

int insertCalcuRow(CalcuRows &rows, int current)
{
    if (current < 0 || current >= rows.size()) return addCalcuRow(rows);
    rows.insert(current, CalcuRow{});
    renumberCalcuRows(rows);
    return current;
}

int deleteCalcuRow(CalcuRows &rows, int current)
{
    // An out-of-range index leaves the rows alone: -1 stays -1, and an index past the end becomes
    // the last row.
    if (current < 0 || current >= rows.size())
        return rows.isEmpty() ? -1 : qMin(current, int(rows.size() - 1));
    rows.removeAt(current);
    renumberCalcuRows(rows);
    return qMin(current, int(rows.size() - 1));
}

} // namespace assess
