#pragma once

#include <QTableWidget>

// The calculation table. Tab moves from cell to cell; past the last cell (Shift+Tab: before the
// first) it goes on to the next control as in any other field, so that the chooser, the row
// buttons and the rest of the window stay within reach of the keyboard.
class CalcGrid : public QTableWidget
{
    Q_OBJECT

public:
    using QTableWidget::QTableWidget;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
