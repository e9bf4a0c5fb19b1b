// The main window's commands as a user meets them: which are enabled and ticked, and what they
// do to the report windows.
#include "ArrangeWindowsDialog.h"
#include "Dataset.h"
#include "FixedClock.h"
#include "GuiDriver.h"
#include "InsertCharacterPalette.h"
#include "MainWindow.h"
#include "ProcessState.h"
#include "ReportDatabase.h"
#include "ReportListModel.h"
#include "ReportWindow.h"
#include "ScriptedPrompter.h"

#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

namespace {
const QStringList ViewCommands = {QStringLiteral("actnView0"), QStringLiteral("actnView1"),
                                  QStringLiteral("actnView2"), QStringLiteral("actnView3")};
const QStringList LeftCommands = {QStringLiteral("actnEditBrowser"),
                                  QStringLiteral("actnEditFind")};
const QStringList EditCommands = {QStringLiteral("EditUndo1"), QStringLiteral("EditCut1"),
                                  QStringLiteral("EditCopy1"), QStringLiteral("EditPaste1"),
                                  QStringLiteral("EditSelectAll1")};
} // namespace

// Each test builds its own shown main window through shownForm; init resets the process state and
// makes a new scripted prompter and fixed clock before every test, and cleanup destroys them again
// in a set order.
class TestCommands : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Recreated in init for every test; cleanup fails the test if any queued answer was never
    // consumed, and openingSaysSoUntilDone reads the messages it collected.
    std::unique_ptr<ScriptedPrompter> m_prompter;
    // Holds a fixed time set in init, so each test sees the same moment instead of the real clock.
    std::unique_ptr<FixedClock> m_clock;
    // Replaced by every call to shownForm and destroyed first in cleanup, before the clock and
    // prompter it was created alongside.
    std::unique_ptr<MainWindow> m_form;

    // Creates the database on first request only, and returns the existing file otherwise. m_dir
    // belongs to the test object and lasts for the whole run, so a name used again by a later test
    // or data row (keys.had appears in two tests) gets the file as an earlier one left it.
    QString database(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        if (!QFile::exists(path)) reportdb::create(path);
        return path;
    }
    // A shown frame, so that activation and focus behave as on a desktop.
    MainWindow &shownForm()
    {
        // The window is given the temporary directory, the same one init clears of config.ini.
        // Assigning to m_form destroys any previous window first.
        m_form = std::make_unique<MainWindow>(m_dir.path());
        m_form->resize(1000, 700);
        m_form->show();
        // QVERIFY expands to a plain return on failure, which cannot compile in a function
        // returning a reference. The void lambda takes that return instead: a failure is still
        // recorded, but shownForm goes on and returns the form.
        [&] { QVERIFY(QTest::qWaitForWindowActive(m_form.get())); }();
        return *m_form;
    }
    // Keeps the order of the names passed in, so the expected list must follow that order, not the
    // order in which commands happen to be enabled.
    QStringList enabledAmong(const QStringList &names) const
    {
        QStringList out;
        for (const QString &n : names) {
            if (m_form->findChild<QAction *>(n)->isEnabled()) out << n;
        }
        return out;
    }

private slots:
    void init()
    {
        // Clears process-wide state left by the previous test before anything new is created.
        resetProcessState();
        QFile::remove(
            m_dir.filePath(QStringLiteral("config.ini"))); // no database reopened at start
        m_prompter = std::make_unique<ScriptedPrompter>();
        // The clock is made here rather than once per run, so no test can be affected by another's
        // use of it.
        m_clock = std::make_unique<FixedClock>(QDateTime(QDate(2024, 5, 7), QTime(8, 0)));
    }
    void cleanup()
    {
        // The form goes first, while the clock and prompter it was built with still exist.
        m_form.reset();
        m_clock.reset();
        // On failure QVERIFY2 returns at once and skips the reset below; the make_unique in the
        // next init replaces the prompter anyway.
        QVERIFY2(m_prompter->answers.isEmpty(), "an expected question was not asked");
        m_prompter.reset();
    }

    // Which text commands a focused field offers.
    void editCommandsFollowTheFocusedField_data()
    {
        // field names the widget to focus, text is put into it beforehand, selectAll and typed are
        // later steps, clipboard says whether something is waiting to be pasted, and enabled lists
        // the edit commands expected to be on.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("selectAll");
        QTest::addColumn<bool>("typed");
        QTest::addColumn<bool>("clipboard");
        QTest::addColumn<QStringList>("enabled");
        // Splits on spaces and drops empty parts, so list("") gives an empty list, meaning no edit
        // command is enabled.
        const auto list = [](const char *s) {
            return QString::fromLatin1(s).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        };
        // labedtLinkMan is on page 0; both other fields used below are on page 2, as chosen by the
        // showPage call in the test.
        QTest::newRow("empty field, empty clipboard") << "labedtLinkMan"
                                                      << "" << false << false << false << list("");
        QTest::newRow("empty field, text to paste")
            << "labedtLinkMan"
            << "" << false << false << true << list("EditPaste1");
        QTest::newRow("text, nothing selected")
            << "labedtLinkMan"
            << "张三" << false << false << false << list("EditSelectAll1");
        // Every row's expected list follows the order of EditCommands (Undo, Cut, Copy, Paste,
        // SelectAll), since enabledAmong keeps that order.
        QTest::newRow("text selected") << "labedtLinkMan"
                                       << "张三" << true << false << true
                                       << list("EditCut1 EditCopy1 EditPaste1 EditSelectAll1");
        QTest::newRow("typed in") << "labedtLinkMan"
                                  << "" << false << true << false
                                  << list("EditUndo1 EditSelectAll1");
        // Despite a selection and something on the clipboard, only Copy and Select All are
        // expected here: no Cut and no Paste.
        QTest::newRow("read-only copy selected")
            << "labedtClient2"
            << "委托人" << true << false << true << list("EditCopy1 EditSelectAll1");
        // A selection in the memo enables Cut, but with an empty clipboard Paste stays off, and
        // setting the text by code enables no Undo.
        QTest::newRow("memo selected")
            << "memApprCircs"
            << "情况" << true << false << false << list("EditCut1 EditCopy1 EditSelectAll1");
    }
    void editCommandsFollowTheFocusedField()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(bool, selectAll);
        QFETCH(bool, typed);
        QFETCH(bool, clipboard);
        QFETCH(QStringList, enabled);
        // Done before the form exists, so the commands' first state already reflects the
        // clipboard; an empty QString stands for nothing to paste.
        QApplication::clipboard()->setText(clipboard ? QStringLiteral("粘") : QString());
        MainWindow &form = shownForm();
        ReportWindow *child = form.OpenDatabaseWindow(database(QStringLiteral("edit.had")));
        // Only labedtLinkMan is on page 0; every other field in the data is on page 2.
        child->showPage(field == QLatin1String("labedtLinkMan") ? 0 : 2);
        auto *w = child->findChild<QWidget *>(field);
        QVERIFY(w);
        // The fields in the data are either line edits or plain-text memos, so one of the two
        // casts applies.
        if (auto *e = qobject_cast<QLineEdit *>(w))
            e->setText(text);
        else
            qobject_cast<QPlainTextEdit *>(w)->setPlainText(text);
        w->setFocus();
        // Focus arrives through the event loop, so the check polls until it takes effect.
        QTRY_VERIFY(w->hasFocus());
        // Real key clicks, unlike setText, give the field an undo step; the "typed in" row expects
        // Undo on.
        if (typed) QTest::keyClicks(w, QStringLiteral("ab"));
        // Selecting through the command, not the widget, also checks that the command reaches
        // whichever field has focus.
        if (selectAll) QVERIFY(gui::trigger(&form, "EditSelectAll1"));
        QCOMPARE(enabledAmong(EditCommands), enabled);
    }

    void openingSaysSoUntilDone_data()
    {
        QTest::addColumn<bool>("sound");
        QTest::newRow("a report database") << true;
        QTest::newRow("not a report database") << false;
    }
    // Opening a file tells the status bar which file is being opened (a large one takes
    // seconds), and takes it back when the window is open or the opening failed.
    void openingSaysSoUntilDone()
    {
        // sound picks a database made by reportdb::create; otherwise a 4096-byte file of 'x' with
        // the same suffix is opened, which is expected to fail.
        QFETCH(bool, sound);
        MainWindow &form = shownForm();
        QString path = m_dir.filePath(QStringLiteral("notes.had"));
        if (sound) {
            path = database(QStringLiteral("opened.had"));
        } else {
            QFile notes(path);
            QVERIFY(notes.open(QIODevice::WriteOnly));
            notes.write(QByteArray(4096, 'x'));
        }
        // The spy must be attached before the call, because the message is set and cleared again
        // inside OpenDatabaseWindow.
        QSignalSpy told(form.statusBar(), &QStatusBar::messageChanged);
        form.OpenDatabaseWindow(path);
        QVERIFY(!told.isEmpty());
        // The first message names the path with native separators, e.g. backslashes on Windows.
        QCOMPARE(told.first().first().toString(),
                 QStringLiteral("正在打开 %1……").arg(QDir::toNativeSeparators(path)));
        // Once the call returns the message is gone, whether the window opened or not.
        QCOMPARE(form.statusBar()->currentMessage(), QString());
        // The prompter collects messages only for the file that is not a database: none when sound
        // is true, at least one when it is false.
        QCOMPARE(m_prompter->messageTexts().isEmpty(), sound);
    }

    void cutAndPasteWorkOnTheFocusedField()
    {
        // Checks that Cut and Paste act on whichever field has focus, moving text from one field
        // to another through the clipboard.
        MainWindow &form = shownForm();
        ReportWindow *child = form.OpenDatabaseWindow(database(QStringLiteral("cut.had")));
        QLineEdit *from = child->controls().labedtLinkMan;
        from->setText(QStringLiteral("李四"));
        from->setFocus();
        QTRY_VERIFY(from->hasFocus());
        // Cut needs a selection; selecting all first makes Cut take the whole text.
        QVERIFY(gui::trigger(&form, "EditSelectAll1"));
        QVERIFY(gui::trigger(&form, "EditCut1"));
        QCOMPARE(from->text(), QString());
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("李四"));
        QLineEdit *to = child->controls().labedtLinkPhone1;
        to->setFocus();
        QTRY_VERIFY(to->hasFocus());
        QVERIFY(gui::trigger(&form, "EditPaste1"));
        QCOMPARE(to->text(), QStringLiteral("李四"));
        // Pasting through the command marks the report window modified, just as typing would.
        QVERIFY(child->isModified());
    }

    void viewAndPanelTicksFollowTheActiveWindow()
    {
        // Follows the view and left-panel ticks through two windows: changes by command, by the
        // window's own tabs, and by switching the active window.
        MainWindow &form = shownForm();
        // Before any window the commands keep the ticks they start with.
        QCOMPARE(gui::checkedAmong(&form, LeftCommands),
                 QStringList{QStringLiteral("actnEditBrowser")});
        QCOMPARE(gui::checkedAmong(&form, ViewCommands), QStringList());

        // A newly opened window starts on page 0, so actnView0 is ticked.
        ReportWindow *first = form.OpenDatabaseWindow(database(QStringLiteral("v1.had")));
        QCOMPARE(gui::checkedAmong(&form, ViewCommands), QStringList{QStringLiteral("actnView0")});
        QVERIFY(gui::trigger(&form, "actnView2"));
        QCOMPARE(first->currentPage(), 2);
        QCOMPARE(gui::checkedAmong(&form, ViewCommands), QStringList{QStringLiteral("actnView2")});
        QVERIFY(gui::trigger(&form, "actnEditFind"));
        // actnEditFind selects index 1 of the window's left pages; actnEditBrowser corresponds to
        // index 0.
        QCOMPARE(first->controls().leftPages->currentIndex(), 1);
        QCOMPARE(gui::checkedAmong(&form, LeftCommands),
                 QStringList{QStringLiteral("actnEditFind")});

        // Clicking the window's own tabs moves the ticks too.
        QTabBar *tabs = first->controls().pageTabs;
        // Clicked at the centre of the tab's rectangle, so the click lands on tab 1 whatever its
        // size.
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        QCOMPARE(gui::checkedAmong(&form, ViewCommands), QStringList{QStringLiteral("actnView1")});
        QTabBar *left = first->controls().leftPages->tabBar();
        QTest::mouseClick(left, Qt::LeftButton, {}, left->tabRect(0).center());
        QCOMPARE(gui::checkedAmong(&form, LeftCommands),
                 QStringList{QStringLiteral("actnEditBrowser")});

        // A second window shows its own pages; going back shows the first one's again.
        ReportWindow *second = form.OpenDatabaseWindow(database(QStringLiteral("v2.had")));
        QVERIFY(gui::trigger(&form, "actnEditFind"));
        QCOMPARE(gui::checkedAmong(&form, ViewCommands), QStringList{QStringLiteral("actnView0")});
        // Each open report window has its own item in the window menu; triggering it activates
        // that window.
        QVERIFY(form.windowMenuItem(first));
        form.windowMenuItem(first)->trigger();
        QCOMPARE(form.activeChild(), first);
        // The ticks are rebuilt from the first window's state (page 1, list panel), not carried
        // over from the second.
        QCOMPARE(gui::checkedAmong(&form, ViewCommands), QStringList{QStringLiteral("actnView1")});
        QCOMPARE(gui::checkedAmong(&form, LeftCommands),
                 QStringList{QStringLiteral("actnEditBrowser")});
        // The second window keeps its left page at index 1 (find) after losing activation.
        QCOMPARE(second->leftPage(), 1);

        // The navigator command hides and shows the active window's list.
        QVERIFY(gui::trigger(&form, "actnBrowser"));
        QVERIFY(!first->isBrowserShown());
        QVERIFY(second->isBrowserShown());
        QVERIFY(!form.commands().actnBrowser->isChecked());
        form.windowMenuItem(second)->trigger();
        // Activating the second window, whose list is still shown, ticks the command again.
        QVERIFY(form.commands().actnBrowser->isChecked());

        // With the last window gone, nothing is ticked and the commands are off.
        QVERIFY(gui::trigger(&form, "Actn_FileClose"));
        QVERIFY(gui::trigger(&form, "Actn_FileClose"));
        // Closed windows are removed with deleteLater; the deferred deletes are run now so that
        // children() no longer counts them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(form.children().isEmpty());
        QCOMPARE(gui::checkedAmong(&form, ViewCommands + LeftCommands), QStringList());
        // The name is passed as the failure text, so a command left enabled is named in the
        // report.
        for (const QString &name : gui::reportWindowCommands())
            QVERIFY2(!form.findChild<QAction *>(name)->isEnabled(), qPrintable(name));
    }

    void windowMenuTicksTheActiveWindowOnly()
    {
        // Checks that only the active window's menu item is ticked, whether it is activated from
        // the menu or by the MDI area.
        MainWindow &form = shownForm();
        ReportWindow *a = form.OpenDatabaseWindow(database(QStringLiteral("wa.had")));
        ReportWindow *b = form.OpenDatabaseWindow(database(QStringLiteral("wb.had")));
        QAction *itemA = form.windowMenuItem(a);
        QAction *itemB = form.windowMenuItem(b);
        // The window opened last is the active one, so only its item is ticked.
        QVERIFY(!itemA->isChecked());
        QVERIFY(itemB->isChecked());
        itemA->trigger();
        QCOMPARE(form.activeChild(), a);
        QVERIFY(itemA->isChecked());
        QVERIFY(!itemB->isChecked());
        // Activating by the window itself (as a click would) moves the tick as well.
        form.mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(b->parentWidget()));
        QVERIFY(!itemA->isChecked());
        QVERIFY(itemB->isChecked());

        // The window menu, looked up by its object name.
        auto *menu = form.findChild<QMenu *>(QStringLiteral("Window1"));
        QVERIFY(menu->actions().contains(itemB));
        // Closes b, the active window, which removes its item from the menu.
        QVERIFY(gui::trigger(&form, "Actn_FileClose"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(form.windowMenuItem(b) == nullptr);
        QCOMPARE(menu->actions().size(), 3); // 重排窗口, separator, a
        // The item left is a's; as the only remaining window it is active and ticked.
        QVERIFY(menu->actions().last()->isChecked());
    }

    void tilingLaysWindowsSideBySideOrInRows()
    {
        // Checks exact tile geometries against the MDI viewport, in both directions, and that
        // arranging all repeats the last direction.
        MainWindow &form = shownForm();
        ReportWindow *a = form.OpenDatabaseWindow(database(QStringLiteral("ta.had")));
        ReportWindow *b = form.OpenDatabaseWindow(database(QStringLiteral("tb.had")));
        auto *subA = qobject_cast<QMdiSubWindow *>(a->parentWidget());
        auto *subB = qobject_cast<QMdiSubWindow *>(b->parentWidget());
        // The viewport rectangle is the space that tiling divides up.
        const QRect area = form.mdiArea()->viewport()->rect();

        QVERIFY(gui::trigger(&form, "Actn_WindowTileVertical"));
        // Tiling vertically sets the form's tileVertical flag; tiling horizontally clears it.
        QVERIFY(form.tileVertical());
        // Integer halving: a width of 999 gives two columns of 499 each. The geometries are
        // compared as sets because the test does not fix which window goes in which column.
        const int half = area.width() / 2;
        QCOMPARE(
            QSet<QRect>({subA->geometry(), subB->geometry()}),
            QSet<QRect>({QRect(0, 0, half, area.height()), QRect(half, 0, half, area.height())}));

        QVERIFY(gui::trigger(&form, "Actn_WindowTileHorizontal"));
        QVERIFY(!form.tileVertical());
        // One above the other, each the full width.
        const int halfHeight = area.height() / 2;
        QCOMPARE(QSet<QRect>({subA->geometry(), subB->geometry()}),
                 QSet<QRect>({QRect(0, 0, area.width(), halfHeight),
                              QRect(0, halfHeight, area.width(), halfHeight)}));
        // Tiled windows are laid out normally, not maximized.
        QVERIFY(!subA->isMaximized() && !subB->isMaximized());

        // "重排所有" repeats the direction chosen last.
        QVERIFY(gui::trigger(&form, "Actn_WindowTileVertical"));
        // Moves a window off the grid so that Arrange All is seen to put it back.
        subA->setGeometry(10, 10, 100, 100);
        QVERIFY(gui::trigger(&form, "Actn_WindowArrangeAll"));
        // After the vertical choice, Arrange All gives a again the full height and half the width.
        QCOMPARE(subA->geometry().height(), area.height());
        QCOMPARE(subA->geometry().width(), half);
    }

    // Every command shortcut works from any field, also where the field has a use for the key.
    void shortcutsWinOverTheFieldsKeys_data()
    {
        QTest::addColumn<QString>("field");
        // The line edit is on page 0; the combo box, date picker and memo are on page 2.
        QTest::newRow("line edit") << "labedtLinkMan";
        QTest::newRow("combo box") << "cbbStrucStyle";
        QTest::newRow("date picker") << "dtpickApprDate";
        QTest::newRow("memo") << "memApprCircs";
    }
    // Sends command shortcuts to the widget that actually has focus, which for some fields is an
    // inner child rather than the named widget.
    void shortcutsWinOverTheFieldsKeys()
    {
        QFETCH(QString, field);
        MainWindow &form = shownForm();
        ReportWindow *child = form.OpenDatabaseWindow(database(QStringLiteral("keys.had")));
        // The report list's row count before Ctrl+E, so that exactly one added report can be
        // checked.
        const int before = child->reportList()->rowCount();
        child->showPage(field == QLatin1String("labedtLinkMan") ? 0 : 2);
        auto *w = child->findChild<QWidget *>(field);
        w->setFocus();
        // Composite fields pass focus to an inner child, so the check accepts the field itself or
        // any widget inside it.
        QTRY_VERIFY(w->hasFocus() || w->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::ControlModifier); // 增加
        QCOMPARE(child->reportList()->rowCount(), before + 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier); // 第一份
        // After Ctrl+F the current record number is 1.
        QCOMPARE(child->ReportQuery().recNo(), 1);
        // Ctrl+Y is also "redo" to the fields here; the options command gets it all the same.
        // Ctrl+W is the preview's, not the report window's close.
        QSignalSpy preview(form.commands().Actn_FilePreview, &QAction::triggered);
        // The spy on the preview command counts one trigger, and the report window count stays at
        // one, so the report window was not closed.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(preview.count(), 1);
        QCOMPARE(form.children().size(), 1);
        // Closes any top-level window named Frm_Preview that the preview command opened, before
        // the next shortcut is sent.
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->objectName() == QLatin1String("Frm_Preview")) top->close();
        }
        QSignalSpy options(form.commands().Actn_OptionConfig, &QAction::triggered);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Y, Qt::ControlModifier);
        // The options command receives Ctrl+Y exactly once, even from fields that would use the
        // key themselves.
        QCOMPARE(options.count(), 1);
    }

    void tabWalksThePagesInReadingOrder()
    {
        MainWindow &form = shownForm();
        ReportWindow *child = form.OpenDatabaseWindow(database(QStringLiteral("tab.had")));
        // The object names in the order that Tab is expected to visit them on page 2, starting at
        // labedtFileNo.
        const QStringList reading =
            QStringLiteral("labedtFileNo cbbBldgPurpose labedtBuildYear cbbStrucStyle labedtLayers "
                           "cbbPlaneShape "
                           "cbbPropertyRightAttr labedtBuildAreaHowff labedtBuildAreaTrade "
                           "labedtBuildAreaGarage "
                           "labedtBuildAreaFactory labedtBuildAreaOther labedtMemory memApprCircs "
                           "memShatterReason "
                           "memApprConclusion memDisposalAdvi labedtAppraiser1 labedtApprUnit "
                           "labedtAppraiser labedtAssessor "
                           "labedtAuthorizedMan dtpickApprDate")
                .split(QLatin1Char(' '));
        // Walks up from the focused widget to the first ancestor with a name of its own, skipping
        // Qt's internal children, which carry a "qt_" prefix. A combo box's inner editor is
        // reported as the combo box.
        const auto focused = [&] {
            for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget()) {
                if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
                    return w->objectName();
            }
            return QString();
        };
        QVERIFY(gui::trigger(&form, "actnView2"));
        child->controls().labedtFileNo->setFocus();
        QTRY_COMPARE(focused(), QStringLiteral("labedtFileNo"));
        QStringList walked{focused()};
        // reading.size() - 1 Tab presses, each adding one name, so walked ends up the same length
        // as reading.
        for (int i = 1; i < reading.size(); ++i) {
            // The text is set before every Tab and checked after the walk.
            child->controls().memApprCircs->setPlainText(
                QStringLiteral("甲")); // a memo keeps its text
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            walked << focused();
        }
        QCOMPARE(walked, reading);
        QCOMPARE(child->controls().memApprCircs->toPlainText(), QStringLiteral("甲"));
        // One Tab leaves the date picker, one Shift+Tab a field brings the focus back.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(focused() != QLatin1String("dtpickApprDate"));
        // Shift+Tab is sent as Key_Backtab with the Shift modifier, which is what a real keyboard
        // delivers.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focused(), QStringLiteral("dtpickApprDate"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focused(), QStringLiteral("labedtAuthorizedMan"));
    }

    // Tab from the report list lands on the page's first control, with no stop in between that
    // shows nothing.
    void tabFromTheListReachesThePage_data()
    {
        // Each view command paired with the object name of the first control on its page.
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("first");
        QTest::newRow("intake") << "actnView0"
                                << "labedtClient1";
        QTest::newRow("calculation") << "actnView1"
                                     << "cbbGradingMethod";
        QTest::newRow("report") << "actnView2"
                                << "labedtFileNo";
        QTest::newRow("photos") << "actnView3"
                                << "btnAddPhotos";
    }
    void tabFromTheListReachesThePage()
    {
        QFETCH(QString, view);
        QFETCH(QString, first);
        MainWindow &form = shownForm();
        ReportWindow *child = form.OpenDatabaseWindow(database(QStringLiteral("first.had")));
        // gui::trigger takes the command name as a C string.
        QVERIFY(gui::trigger(&form, view.toLatin1().constData()));
        QWidget *list = child->controls().reportListView;
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        // Tab from the list must land straight on the page's first control; the comparison by
        // object name rules out any unnamed stop in between.
        QTest::keyClick(list, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), first);
        // Shift+Tab from that control must return straight to the list.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), list);
    }

    // The list and query commands (F3) put the keyboard on the page they show.
    void leftPageCommandsTakeTheKeyboard()
    {
        // Starts with focus in a page field, so the commands are seen to move it.
        MainWindow &form = shownForm();
        ReportWindow *child = form.OpenDatabaseWindow(database(QStringLiteral("left.had")));
        QWidget *field = child->controls().labedtClient1;
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        QVERIFY(gui::trigger(&form, "actnEditFind"));
        // The find page gives focus to whichever button of its queryItem group is checked.
        QCOMPARE(QApplication::focusWidget(), child->controls().queryItem->checkedButton());
        QVERIFY(gui::trigger(&form, "actnEditBrowser"));
        // The list command gives focus to the report list view itself.
        QCOMPARE(QApplication::focusWidget(), child->controls().reportListView);
    }

    // The calculation table does not hold the keyboard: Tab past its last cell goes on to the
    // chooser, Shift+Tab before its first back to the method chooser above it. F4 (or Alt+Down)
    // opens the chooser for the cell as a drop-down list: Enter writes the entry and comes back,
    // Esc only comes back.
    void calculationTableByKeyboard()
    {
        MainWindow &form = shownForm();
        ReportWindow *child = form.OpenDatabaseWindow(database(QStringLiteral("keys.had")));
        QVERIFY(gui::trigger(&form, "actnView1"));
        // A new report is graded by the 2016 method; the 1999 table is chosen by keyboard.
        QComboBox *method = child->controls().cbbGradingMethod;
        method->setFocus();
        QTRY_VERIFY(method->hasFocus());
        // One Down press on the focused combo box is expected to select index 1.
        QTest::keyClick(method, Qt::Key_Down);
        QCOMPARE(method->currentIndex(), 1);
        QTableWidget *grid = child->controls().calcGrid;
        // The grid appears once the method has changed, so the check polls.
        QTRY_VERIFY(grid->isVisible());
        QTreeWidget *chooser = child->controls().clauseChooser;
        // Adds rows with the window's own add command until there are at least two, so Tab can be
        // checked both within the table and out of it.
        while (grid->rowCount() < 2)
            child->findChild<QAction *>(QStringLiteral("actnDangerGradeAdd"))->trigger();
        const auto focused = [] { return QApplication::focusWidget(); };
        grid->setFocus();
        QTRY_VERIFY(grid->hasFocus());

        // From the last column of the first row, Tab wraps to the second row rather than leaving
        // the table.
        grid->setCurrentCell(0, grid->columnCount() - 1);
        QTest::keyClick(grid, Qt::Key_Tab);
        QCOMPARE(grid->currentRow(), 1); // within the table Tab moves from cell to cell
        // Only from the very last cell does Tab leave the table and reach the chooser.
        grid->setCurrentCell(grid->rowCount() - 1, grid->columnCount() - 1);
        QTest::keyClick(grid, Qt::Key_Tab);
        QCOMPARE(focused(), chooser);
        QTest::keyClick(focused(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focused(), grid);
        // Coming back with Shift+Tab keeps the current cell in the last row.
        QCOMPARE(grid->currentRow(), grid->rowCount() - 1);
        // Also out of the last cell being edited, its text kept.
        QTest::keyClicks(grid, QStringLiteral("5"));
        QVERIFY(focused() != grid); // the cell's editor
        // Tab from the editor leaves the table too, and the typed 5 is written to the cell.
        QTest::keyClick(focused(), Qt::Key_Tab);
        QCOMPARE(focused(), chooser);
        QCOMPARE(grid->item(grid->rowCount() - 1, grid->columnCount() - 1)->text(),
                 QStringLiteral("5"));
        QTest::keyClick(focused(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focused(), grid);
        grid->setCurrentCell(0, 0);
        // Shift+Tab from the first cell goes back to the method chooser.
        QTest::keyClick(grid, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focused(), method);

        grid->setFocus();
        QTRY_VERIFY(grid->hasFocus());
        grid->setCurrentCell(0, 1);
        // F4 in column 1 opens the chooser with its first entry current.
        QTest::keyClick(grid, Qt::Key_F4);
        QCOMPARE(focused(), chooser);
        QVERIFY(chooser->topLevelItemCount() >= 2);
        QCOMPARE(chooser->currentItem(), chooser->topLevelItem(0));
        QTest::keyClick(chooser, Qt::Key_Down);
        // Down then Return picks the second entry; its column-1 text is written to cell (0, 1) and
        // focus returns to the grid in the same column.
        QTest::keyClick(chooser, Qt::Key_Return);
        QCOMPARE(focused(), grid);
        const QString chosen = chooser->topLevelItem(1)->text(1);
        QCOMPARE(grid->item(0, 1)->text(), chosen);
        QCOMPARE(grid->currentColumn(), 1);
        // Opened again it stands at the cell's entry; Esc leaves the cell as it is.
        QTest::keyClick(grid, Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(focused(), chooser);
        QCOMPARE(chooser->currentItem()->text(1), chosen);
        QTest::keyClick(chooser, Qt::Key_Down);
        // Esc returns focus without writing: the cell still holds the entry chosen before.
        QTest::keyClick(chooser, Qt::Key_Escape);
        QCOMPARE(focused(), grid);
        QCOMPARE(grid->item(0, 1)->text(), chosen);
        // A count offers nothing to choose: the focus stays in the table.
        grid->setCurrentCell(0, 4);
        QTest::keyClick(grid, Qt::Key_F4);
        QCOMPARE(focused(), grid);
    }

    void aidsWorkOnTheActiveWindow()
    {
        // Runs the two dialog aids (insert character and arrange windows) and checks that they act
        // on the active report window.
        MainWindow &form = shownForm();
        ReportWindow *child = form.OpenDatabaseWindow(database(QStringLiteral("aids.had")));
        QVERIFY(gui::trigger(&form, "actnView2"));
        QPlainTextEdit *memo = child->controls().memShatterReason;
        memo->setPlainText(QStringLiteral("墙体"));
        memo->setFocus();
        QTRY_VERIFY(memo->hasFocus());
        // The palette is opened while the memo has focus; it has to be modal.
        QVERIFY(gui::trigger(&form, "actnEditInsertCharacter"));
        auto *palette = form.findChild<InsertCharacterPalette *>();
        QVERIFY(palette && palette->isModal());
        // The inserted character lands between the memo's two characters rather than at the end,
        // and the window counts as modified.
        QTest::mouseClick(palette->buttons.at(18), Qt::LeftButton); // ㎡
        QCOMPARE(memo->toPlainText(), QStringLiteral("墙㎡体"));
        QVERIFY(child->isModified());
        palette->close();

        QVERIFY(gui::trigger(&form, "actnArrangeChildWin"));
        auto *arrange = form.findChild<ArrangeWindowsDialog *>();
        QVERIFY(arrange && arrange->isModal());
        // Clicked a few pixels in from the corner, so the click lands on the button whatever its
        // size; the button with id 2 leaves the form tiled vertically once OK is pressed.
        QTest::mouseClick(arrange->arrangement->button(2), Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseClick(arrange->okButton, Qt::LeftButton);
        QVERIFY(form.tileVertical());
    }

    void exclusiveChoicesShowRadioMarks()
    {
        // The view commands and the left-panel commands are each in an exclusive QActionGroup,
        // which menus draw with radio marks; actnBrowser is a plain toggle with no group, so it
        // keeps a check mark.
        MainWindow &form = shownForm();
        for (QAction *a :
             {form.commands().actnView0, form.commands().actnView2, form.commands().actnEditFind}) {
            QVERIFY(a->actionGroup());
            QVERIFY(a->actionGroup()->isExclusive());
        }
        QVERIFY(!form.commands().actnBrowser->actionGroup());
    }
};

// QTEST_MAIN provides main with a QApplication, which the widgets and the clipboard need; the moc
// include is required because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
