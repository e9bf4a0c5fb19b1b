#include "InputFilters.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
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

// The combo box, spin box or date picker that a widget is, or is the inner line edit of.
QWidget *valueField(QWidget *w)
{
    const auto isField = [](QWidget *x) {
        return qobject_cast<QComboBox *>(x) || qobject_cast<QAbstractSpinBox *>(x);
    };
    if (isField(w)) return w;
    // A popup (the combo box's list, the calendar) is a window of its own and keeps its wheel.
    if (w->isWindow()) return nullptr;
    QWidget *parent = w->parentWidget();
    return parent && isField(parent) ? parent : nullptr;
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

void WheelGuard::install()
{
    static WheelGuard *guard = nullptr;
    if (guard || !qApp) return;
    guard = new WheelGuard(qApp);
    qApp->installEventFilter(guard);
}

bool WheelGuard::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::Wheel && type != QEvent::Polish) return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    QWidget *field = widget ? valueField(widget) : nullptr;
    if (!field) return false;
    if (type == QEvent::Polish) {
        // Qt gives the focus to a wheel-focus field before the wheel reaches it.
        if (field == widget && field->focusPolicy() == Qt::WheelFocus)
            field->setFocusPolicy(Qt::StrongFocus);
        return false;
    }
    if (field->hasFocus() || field->isAncestorOf(QApplication::focusWidget())) return false;
    for (QWidget *p = field->parentWidget(); p && !p->isWindow(); p = p->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(p)) {
            QCoreApplication::sendEvent(area->viewport(), event);
            break;
        }
    }
    return true;
}
