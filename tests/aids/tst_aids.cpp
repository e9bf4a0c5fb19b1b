// The insert-character palette and the arrange-windows dialog.
#include "ArrangeWindowsDialog.h"
#include "InsertCharacterPalette.h"
#include "ProcessState.h"
#include "ScriptedPrompter.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// A stand-in for the report window: a free-text box and a one-line field.
struct Window
{
    // The memo and the field are children of widget and are destroyed with it.
    QWidget widget;
    QPlainTextEdit *memo = new QPlainTextEdit(&widget);
    QLineEdit *field = new QLineEdit(&widget);
    Window()
    {
        auto *v = new QVBoxLayout(&widget);
        v->addWidget(memo);
        v->addWidget(field);
        // The window is shown so that the boxes can take the focus that each test gives them.
        widget.show();
    }
};

} // namespace

class TestAids : public QObject
{
    Q_OBJECT

private slots:
    // Each test starts from a reset process state, so nothing one case leaves behind reaches the
    // next.
    void init() { resetProcessState(); }

    void insertsOnePlaceRightOfTheCaret_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("selStart");
        QTest::addColumn<int>("selEnd");
        QTest::addColumn<QString>("character");
        QTest::addColumn<int>("times");
        QTest::addColumn<QString>("expected");
        // The cases follow one rule: the character goes one place right of the selection's start,
        // never past the end, and the selected text stays. With "ABCD" and the caret at 1, ② goes
        // in at 2, leaving the caret at 3, so the second ② goes in at 4, giving "AB②C②D".
        QTest::newRow("caret at the start") << "ABC" << 0 << 0 << "①" << 1 << "A①BC";
        QTest::newRow("selection kept") << "ABC" << 1 << 3 << "＋" << 1 << "AB＋C";
        QTest::newRow("caret at the end") << "ABC" << 3 << 3 << "㎡" << 1 << "ABC㎡";
        QTest::newRow("twice in a row") << "ABCD" << 1 << 1 << "②" << 2 << "AB②C②D";
        QTest::newRow("empty box") << "" << 0 << 0 << "％" << 1 << "％";
    }
    void insertsOnePlaceRightOfTheCaret()
    {
        QFETCH(QString, text);
        QFETCH(int, selStart);
        QFETCH(int, selEnd);
        QFETCH(QString, character);
        QFETCH(int, times);
        QFETCH(QString, expected);
        // Messages go to p, so an empty p.calls after the inserts shows that none was raised.
        ScriptedPrompter p;
        Window w;
        w.memo->setPlainText(text);
        w.memo->setFocus();
        QTextCursor cursor = w.memo->textCursor();
        cursor.setPosition(selStart);
        // The anchor stays at selStart and the cursor moves to selEnd, so "selection kept" selects
        // "BC".
        cursor.setPosition(selEnd, QTextCursor::KeepAnchor);
        w.memo->setTextCursor(cursor);
        for (int i = 0; i < times; ++i)
            QVERIFY(InsertIntoActiveMemo(&w.widget, character));
        QCOMPARE(w.memo->toPlainText(), expected);
        QVERIFY(p.calls.isEmpty());
    }

    void nothingGoesIntoAOneLineField()
    {
        ScriptedPrompter p;
        Window w;
        w.field->setText(QStringLiteral("AB"));
        w.field->setFocus();
        // A one-line field takes nothing, and the call returns false.
        QVERIFY(!InsertIntoActiveMemo(&w.widget, QStringLiteral("①")));
        QCOMPARE(w.field->text(), QStringLiteral("AB"));
        QCOMPARE(p.calls.size(), 1); // once, not twice
        QVERIFY(p.calls.first().text.startsWith(QStringLiteral("插入字符错误!")));
    }

    void paletteButtonsInsertAndAKeyCloses()
    {
        ScriptedPrompter p;
        Window w;
        w.memo->setPlainText(QStringLiteral("AB"));
        w.memo->setFocus();
        w.memo->moveCursor(QTextCursor::Start);
        // Parented to the window's widget, so the palette is destroyed with the Window even if the
        // test fails before the key closes it.
        auto *palette = new InsertCharacterPalette(&w.widget, nullptr);
        palette->show();
        QCOMPARE(palette->windowTitle(), QStringLiteral("插入字符"));
        QCOMPARE(palette->buttons.size(), 19);
        QStringList texts;
        for (QToolButton *b : palette->buttons)
            texts << b->text();
        // The buttons' order and characters, as one string.
        QCOMPARE(texts.join(QString()), QStringLiteral("～＋－×÷√‰％①②③④⑤⑥⑦⑧⑨⑩㎡"));
        // Three rows: 1-7, 8-14, 15-19.
        QCOMPARE(palette->buttons.at(6)->y(), palette->buttons.at(0)->y());
        // Button 8 starts the second row and button 15 the third.
        QVERIFY(palette->buttons.at(7)->y() > palette->buttons.at(6)->y());
        QVERIFY(palette->buttons.at(14)->y() > palette->buttons.at(13)->y());
        QCOMPARE(palette->buttons.at(0)->size(), QSize(25, 25));
        // "AB" with the caret at 0 gets ① at 1, giving "A①B", then the second click puts another
        // at 3, giving "A①B①".
        QTest::mouseClick(palette->buttons.at(8), Qt::LeftButton); // ①
        QTest::mouseClick(palette->buttons.at(8), Qt::LeftButton);
        QCOMPARE(w.memo->toPlainText(), QStringLiteral("A①B①"));
        // The QPointer turns null once the palette is deleted. QTRY_VERIFY keeps the event loop
        // running until the deferred deletion happens.
        QPointer<InsertCharacterPalette> alive(palette);
        QTest::keyClick(palette, Qt::Key_A);
        QTRY_VERIFY(!alive); // closed and freed, nothing inserted
        QCOMPARE(w.memo->toPlainText(), QStringLiteral("A①B①"));
        QVERIFY(p.calls.isEmpty());
    }

    void arrangeAppliesTheChosenCommand()
    {
        // Four commands, in the same order as the dialog's radio ids 0 to 3.
        std::array<QAction *, 4> commands{};
        QList<QSignalSpy *> spies;
        QObject owner;
        for (auto &c : commands) {
            c = new QAction(&owner);
            // One spy per action counts its triggered signals. counts() lists them in command
            // order.
            spies << new QSignalSpy(c, &QAction::triggered);
        }
        const auto counts = [&] {
            QList<int> out;
            for (QSignalSpy *s : spies)
                out << int(s->count());
            return out;
        };
        auto *dialog = new ArrangeWindowsDialog(commands, nullptr);
        QPointer<ArrangeWindowsDialog> alive(dialog);
        dialog->show();
        // The first choice is checked when the dialog opens.
        QCOMPARE(dialog->arrangement->checkedId(), 0);
        QStringList captions;
        for (QAbstractButton *b : dialog->arrangement->buttons())
            captions << b->text();
        QCOMPARE(captions, (QStringList{QStringLiteral("平铺"), QStringLiteral("水平并排"),
                                        QStringLiteral("垂直并排"), QStringLiteral("层叠")}));
        // The dialog has a fixed size; the next check confirms that the layout's minimum fits
        // inside it.
        QCOMPARE(dialog->size(), QSize(235, 153));
        // Nothing is squeezed: the contents fit the fixed client area.
        const QSize needed = dialog->layout()->minimumSize();
        QVERIFY2(needed.width() <= 235 && needed.height() <= 153,
                 qPrintable(QStringLiteral("%1 x %2").arg(needed.width()).arg(needed.height())));
        // A click at (5, 5), a point inside the radio button, checks id 2.
        QTest::mouseClick(dialog->arrangement->button(2), Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseClick(dialog->applyButton, Qt::LeftButton); // 应用: stays open
        // Applying triggers only the third command, once, and the dialog stays open.
        QCOMPARE(counts(), (QList<int>{0, 0, 1, 0}));
        QVERIFY(dialog->isVisible());
        QTest::mouseClick(dialog->cancelButton, Qt::LeftButton); // 取消: nothing more
        QTRY_VERIFY(!alive);
        // Cancel triggers nothing further and destroys the dialog.
        QCOMPARE(counts(), (QList<int>{0, 0, 1, 0}));

        dialog = new ArrangeWindowsDialog(commands, nullptr);
        alive = dialog;
        dialog->show();
        QTest::mouseClick(dialog->arrangement->button(3), Qt::LeftButton, {}, QPoint(5, 5));
        // OK triggers the fourth command, then closes and destroys the dialog.
        QTest::mouseClick(dialog->okButton, Qt::LeftButton); // 确定
        QTRY_VERIFY(!alive);
        QCOMPARE(counts(), (QList<int>{0, 0, 1, 1}));
        // The spies have no owner and are deleted here. The actions are children of owner and are
        // deleted with it.
        qDeleteAll(spies);
    }
};

QTEST_MAIN(TestAids)
#include "tst_aids.moc"
