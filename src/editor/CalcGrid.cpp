#include "CalcGrid.h"

#include <QKeyEvent>

void CalcGrid::keyPressEvent(QKeyEvent *event)
{
    const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    if (tab && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        const bool next = event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier);
        const QModelIndex current = currentIndex();
        const bool atEnd =
            next ? current.row() == rowCount() - 1 && current.column() == columnCount() - 1
                 : current.row() == 0 && current.column() == 0;
        // QTableWidget would wrap around to the other end; a Tab it leaves unaccepted moves
        // the focus on.
        if (current.isValid() && atEnd) {
            event->ignore();
            return;
        }
    }
    QTableWidget::keyPressEvent(event);
}
