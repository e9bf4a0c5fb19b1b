/*
 * Offers a stay-on-top palette with one flat button per special character; clicking a button types
 * that character into the report window's current plain-text box. The report window is held
 * through a QPointer, so once it is destroyed, clicks pass null to InsertIntoActiveMemo and only
 * show the error. The buttons take no focus, which leaves key presses to the palette: a printable
 * key closes it, and other keys go to QDialog.
 */
#include "InsertCharacterPalette.h"

#include "Prompter.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QToolButton>

bool InsertIntoActiveMemo(QWidget *reportWindow, const QString &c)
{
    // focusWidget() is the child of the report window that last held focus, so the box the user
    // left to open the palette is still found.
    auto *memo =
        reportWindow ? qobject_cast<QPlainTextEdit *>(reportWindow->focusWidget()) : nullptr;
    if (!memo || memo->isReadOnly()) {
        prompter().error(QStringLiteral("插入字符错误!\n请先把光标放在报告的文字框中。"));
        return false;
    }
    QTextCursor cursor = memo->textCursor();
    // Worked: in "abcd" with "bc" selected, the start is 1, the cursor moves to 2 and "x" lands
    // there, giving "abxcd". The selected text is never replaced.
    const int at = cursor.selectionStart();
    cursor.clearSelection();
    cursor.setPosition(at);
    cursor.movePosition(QTextCursor::NextCharacter); // stays put at the end of the text
    cursor.insertText(c);
    memo->setTextCursor(cursor);
    return true;
}

const QStringList &InsertCharacterPalette::characters()
{
    // Built once on first use; splitting on single spaces gives 19 entries.
    static const QStringList list =
        QStringLiteral("～ ＋ － × ÷ √ ‰ ％ ① ② ③ ④ ⑤ ⑥ ⑦ ⑧ ⑨ ⑩ ㎡").split(QLatin1Char(' '));
    return list;
}

InsertCharacterPalette::InsertCharacterPalette(QWidget *reportWindow, QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint |
                         Qt::WindowStaysOnTopHint),
      m_reportWindow(reportWindow)
{
    setObjectName(QStringLiteral("frmInsertCharacter"));
    setWindowTitle(QStringLiteral("插入字符"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    auto *grid = new QGridLayout(this);
    const QStringList &chars = characters();
    for (int i = 0; i < chars.size(); ++i) {
        auto *b = new QToolButton(this);
        b->setObjectName(QStringLiteral("SpeedButton%1").arg(i + 1));
        b->setText(chars.at(i));
        b->setAccessibleName(QStringLiteral("插入“%1”").arg(chars.at(i)));
        b->setAutoRaise(true);
        b->setFixedSize(25, 25);
        b->setFocusPolicy(Qt::NoFocus); // the palette keeps the focus: a character key closes it
        // Seven buttons per row: SpeedButton10 (i = 9) goes to row 1, column 2, and the 19 buttons
        // fill rows 0 to 2.
        grid->addWidget(b, i / 7, i % 7);
        const QString c = chars.at(i);
        connect(b, &QToolButton::clicked, this,
                [this, c] { InsertIntoActiveMemo(m_reportWindow, c); });
        buttons << b;
    }
    setFixedSize(333, 140);
}

void InsertCharacterPalette::keyPressEvent(QKeyEvent *event)
{
    if (!event->text().isEmpty() && event->text().at(0).isPrint()) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}
