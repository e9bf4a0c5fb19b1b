#pragma once

#include <QTableWidget>

// The calculation table. Tab moves from cell to cell, also out of a cell being edited; past the
// last cell (Shift+Tab: before the first) it goes on to the next control as in any other field,
// so that the chooser, the row buttons and the rest of the window stay within reach of the
// keyboard.
class CalcGrid : public QTableWidget
{
    Q_OBJECT

public:
    using QTableWidget::QTableWidget;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    // Whether the current cell is the last (next) or the first (!next) of the table.
    bool atEnd(bool next) const;
};
