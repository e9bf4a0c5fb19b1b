#include "CalcGrid.h"

#include <QKeyEvent>

bool CalcGrid::atEnd(bool next) const
{
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return false;
    return next ? current.row() == rowCount() - 1 && current.column() == columnCount() - 1
                : current.row() == 0 && current.column() == 0;
}

void CalcGrid::keyPressEvent(QKeyEvent *event)
{
    const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    if (tab && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        const bool next = event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier);
        // QTableWidget would wrap around to the other end; a Tab it leaves unaccepted moves
        // the focus on.
        if (atEnd(next)) {
            event->ignore();
            return;
        }
    }
    QTableWidget::keyPressEvent(event);
}

void CalcGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Tab out of the last cell being edited: its text is already committed; the focus goes on
    // as from the cell itself, instead of the editor opening again in the first cell.
    const bool next = hint == QAbstractItemDelegate::EditNextItem;
    if ((next || hint == QAbstractItemDelegate::EditPreviousItem) && atEnd(next)) {
        QTableWidget::closeEditor(editor, QAbstractItemDelegate::NoHint);
        focusNextPrevChild(next);
        return;
    }
    QTableWidget::closeEditor(editor, hint);
}
