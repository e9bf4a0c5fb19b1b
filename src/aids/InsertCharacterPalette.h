#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>

class QPlainTextEdit;
class QToolButton;

// Puts c into the free-text box the user is writing in: one position to the right of the
// caret (or of the selection's start), the selection kept. False, with a message, when the
// window's current field is no free-text box.
bool InsertIntoActiveMemo(QWidget *reportWindow, const QString &c);

// "插入字符": 19 special characters in three rows; each click inserts one into the report
// window's current free-text box. Any character key closes it.
class InsertCharacterPalette : public QDialog
{
    Q_OBJECT

public:
    InsertCharacterPalette(QWidget *reportWindow, QWidget *owner);

    // SpeedButton1 .. SpeedButton19
    QList<QToolButton *> buttons;

    static const QStringList &characters();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPointer<QWidget> m_reportWindow;
};
