#pragma once

#include <QObject>

#include <functional>

class QScrollArea;
class QWidget;

// Enter in a one-line input (edit, combo box, date picker) moves the focus on to the next
// field, as users of paper-like forms expect; memos keep Enter for a new line. Tab leaves a date
// picker at once rather than stepping through its year, month and day.
class EnterMovesOn : public QObject
{
    Q_OBJECT

public:
    // moveOn steps the focus to the next (true) or previous (false) field of the window.
    EnterMovesOn(std::function<void(bool)> moveOn, QObject *parent)
        : QObject(parent), m_moveOn(std::move(moveOn))
    {
    }
    // Watches the field (and the line edit inside a combo box or date picker).
    void watch(QWidget *field);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void(bool)> m_moveOn;
};

// The mouse wheel scrolls a fixed-size entry panel 20 pixels a notch, both ways at once.
class WheelScroll : public QObject
{
    Q_OBJECT

public:
    explicit WheelScroll(QScrollArea *area);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QScrollArea *m_area;
};

// A wheel turned over a combo box, spin box or date picker without the keyboard focus would
// change its value unseen while the user only meant to scroll: such a field hands the wheel to
// the scroll area around it (or drops it) and no longer takes the focus from the wheel. One
// filter for the whole application, so every window and dialog is covered.
class WheelGuard : public QObject
{
    Q_OBJECT

public:
    // Installs the guard on the application once; later calls do nothing.
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WheelGuard(QObject *parent) : QObject(parent) {}
};
