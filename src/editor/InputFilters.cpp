#include "InputFilters.h"

#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

bool isDatePicker(QObject *o)
{
    return qobject_cast<QDateTimeEdit *>(o) || qobject_cast<QDateTimeEdit *>(o->parent());
}

} // namespace

void EnterMovesOn::watch(QWidget *field)
{
    field->installEventFilter(this);
    // A combo box or date picker may hand its keys to the line edit it is built from.
    for (QLineEdit *inner : field->findChildren<QLineEdit *>())
        inner->installEventFilter(this);
}

bool EnterMovesOn::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *keyEvent = static_cast<QKeyEvent *>(event);
        const int key = keyEvent->key();
        const bool plain = !(keyEvent->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && plain) {
            m_moveOn(true);
            return true;
        }
        if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && plain && isDatePicker(watched)) {
            m_moveOn(key == Qt::Key_Tab && !(keyEvent->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

WheelScroll::WheelScroll(QScrollArea *area) : QObject(area), m_area(area)
{
    area->viewport()->installEventFilter(this);
}

bool WheelScroll::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel) {
        const int step = static_cast<QWheelEvent *>(event)->angleDelta().y() < 0 ? 20 : -20;
        m_area->verticalScrollBar()->setValue(m_area->verticalScrollBar()->value() + step);
        m_area->horizontalScrollBar()->setValue(m_area->horizontalScrollBar()->value() + step);
        return true;
    }
    return QObject::eventFilter(watched, event);
}
