/*
 * Drives the main window and its report windows end to end over real report database files made in
 * a temporary folder. It covers opening and closing, binding fields to stored rows, saving, two
 * windows on one file, Save As, templates, both grading methods, keyboard handling and layout.
 * Each test builds its files with makeDatabase, opens them through MainWindow::OpenDatabaseWindow,
 * acts through named commands (gui::trigger) or directly on the controls, and checks the file
 * afterwards through queryValue on a connection of its own. Messages and file dialogs go to a
 * ScriptedPrompter. Its queued answers must be in place before the action that asks, and its
 * recorded calls are compared afterwards.
 */
#include "AppState.h"
#include "Dataset.h"
#include "FixedClock.h"
#include "Grading2016Panel.h"
#include "GradingSheet.h"
#include "GuiDriver.h"
#include "IniFile.h"
#include "InputFilters.h"
#include "MainWindow.h"
#include "PageFiles.h"
#include "ProcessState.h"
#include "Report.h"
#include "ReportBinding.h"
#include "ReportDatabase.h"
#include "ReportListModel.h"
#include "ReportWindow.h"
#include "ScriptedPrompter.h"
#include "TemplateFile.h"
#include "Unprivileged.h"

#include <QAction>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QtTest>
#include <algorithm>

namespace {
// The connection name used to build fixtures and to read stored reports. Each use ends with
// reportdb::close before the window or the next use opens the file.
const QString Fixture = QStringLiteral("fixture");

// Runs one SQL statement on a database file through a short-lived connection.
QByteArray fileHash(const QString &path)
{
    // A SHA-256 of all the file's bytes, or empty when the file cannot be opened. It shows whether
    // browsing left a file byte for byte unchanged.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

QVariant queryValue(const QString &path, const QString &statement)
{
    // The database handle and the query live in an inner scope, so both are gone before
    // reportdb::close removes the "probe" connection. An invalid QVariant means the statement
    // failed or returned no row.
    QVariant v;
    {
        QSqlDatabase db = reportdb::open(path, QStringLiteral("probe"));
        QSqlQuery q(db);
        if (q.exec(statement) && q.next()) v = q.value(0);
    }
    reportdb::close(QStringLiteral("probe"));
    return v;
}
} // namespace

class TestChildWin : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // A fresh fixed clock for each test, released in cleanup.
    std::unique_ptr<FixedClock> m_clock;

    QString makeDatabase(const QString &name, int reports)
    {
        const QString path = m_dir.filePath(name);
        // Any file of that name left by an earlier test is removed first, so the database starts
        // with exactly `reports` reports.
        QFile::remove(path);
        reportdb::create(path);
        {
            QSqlDatabase db = reportdb::open(path, Fixture);
            QSqlQuery q(db);
            for (int i = 1; i <= reports; ++i) {
                // Reports R1, R2, and so on. Each carries columns the window does not edit
                // (DangerCircs, ShatterReason, version) and page settings B5 and 40, which later
                // checks find unchanged after a save.
                q.exec(
                    QStringLiteral(
                        "insert into ProjectTab (FileNo, Client, Address, DangerCircs, "
                        "ShatterReason, version, "
                        "TrustDate, ApprDate, BuildAreaHowff, PageStyle, RowMaxCharCount) values "
                        "('R%1', '委托人%1', '地址%1', '其他软件', '旧原因', 'v9', '2004-03-05 "
                        "10:00:00', "
                        "'2004-04-06 00:00:00', 120.5, 'B5', 40)")
                        .arg(i));
                // One calculation row per report, with values given by position for all eight
                // CalcuData columns.
                q.exec(QStringLiteral("insert into CalcuData values "
                                      "('R%1','1','承重结构','墙','砌体','20','2','4.3.2')")
                           .arg(i));
            }
        }
        // Closed before any window opens the file, so the fixture's connection holds nothing open.
        reportdb::close(Fixture);
        return path;
    }

    ReportWindow *open(MainWindow &form, const QString &path)
    {
        ReportWindow *child = form.OpenDatabaseWindow(path);
        return child;
    }

private slots:
    void init()
    {
        resetProcessState();
        m_clock = std::make_unique<FixedClock>(QDateTime(QDate(2024, 5, 7), QTime(8, 0)));
        // The config file is removed so that the last-opened file recorded by one test cannot open
        // a window at the start of the next.
        QFile::remove(m_dir.filePath(QStringLiteral("config.ini")));
    }
    void cleanup() { m_clock.reset(); }

    void openingEnablesCommandsAndClosingDisables()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        const QString path = makeDatabase(QStringLiteral("a.had"), 2);
        ReportWindow *child = open(form, path);
        QVERIFY(child->isBound());
        for (const QString &name : gui::reportWindowCommands() + gui::alwaysEnabledCommands())
            QVERIFY2(form.findChild<QAction *>(name)->isEnabled(), qPrintable(name));
        QVERIFY(!child->isModified());
        QVERIFY(!child->isLoading()); // ended by the activation
        QCOMPARE(form.mdiArea()->subWindowList().first()->windowTitle(), QStringLiteral("a"));
        QCOMPARE(form.windowMenuItem(child)->text(), QStringLiteral("a& "));

        QVERIFY(gui::trigger(&form, "Actn_FileClose"));
        // The subwindow is deleted through a deferred delete. Sending those events now lets the
        // window list be checked at once.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(form.mdiArea()->subWindowList().isEmpty());
        for (const QString &name : gui::reportWindowCommands())
            QVERIFY2(!form.findChild<QAction *>(name)->isEnabled(), qPrintable(name));
        // Closing records the closed file as OpenFileName in the Commond section, which
        // autoOpenAtStart reads back.
        QCOMPARE(
            IniFile(appState().configPath())
                .readString(QStringLiteral("Commond"), QStringLiteral("OpenFileName"), QString()),
            path);
        QVERIFY(p.calls.isEmpty());
    }

    // What a window prints of the report it shows is what is printed of the same report read
    // straight from its row (the batch export's way), whatever another program left in it.
    void printsTheStoredReportAsTheWindowShowsIt_data()
    {
        // Each row is an SQL assignment list applied to the one stored report before the window
        // opens it; the empty row leaves the report as makeDatabase wrote it.
        QTest::addColumn<QString>("assignments");
        QTest::newRow("as the program stores") << QString();
        QTest::newRow("memos with any line breaks")
            << "ApprCircs = 'a' || char(13) || char(10) || 'b', ShatterReason0 = 'x' || "
               "char(10) || 'y', DisposalAdvi = char(13) || 'z'";
        QTest::newRow("dates missing and unreadable")
            << "TrustDate = null, ApprDate = '二〇〇四年'";
        QTest::newRow("areas of every kind")
            << "BuildAreaHowff = 9e999, BuildAreaTrade = '12.50', BuildAreaGarage = '约3', "
               "BuildAreaFactory = 1e20, BuildAreaOther = -0.5";
        QTest::newRow("texts longer than their fields")
            << "Address = printf('%.100c', 'A'), Client = printf('%.50c', '张'), "
               "StrucStyle = printf('%.30c', 'x')";
        QTest::newRow("page settings missing or out of range")
            << "PageStyle = null, RowMaxCharCount = null, PageWidth = 99999";
    }
    void printsTheStoredReportAsTheWindowShowsIt()
    {
        QFETCH(QString, assignments);
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        const QString path = makeDatabase(QStringLiteral("printed.had"), 1);
        if (!assignments.isEmpty()) {
            QSqlDatabase db = reportdb::open(path, Fixture);
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("update ProjectTab set ") + assignments));
        }
        // Closed on both paths, so the window that opens the file next holds the only connection.
        reportdb::close(Fixture);
        ReportWindow *child = open(form, path);
        QVERIFY(child->isBound());
        // What the window would print, read from its controls.
        const ReportEntries shown = child->reportEntries();
        std::optional<Report> stored;
        {
            QSqlDatabase db = reportdb::open(path, Fixture);
            // The same report read straight from row 1 with page defaults filled in, the way the
            // batch export reads it.
            stored = readReportAt(Fixture, 1, LoadPageDefaults);
        }
        reportdb::close(Fixture);
        QVERIFY(stored);
        // Built with the fixed clock's date, so any date filled in from today agrees with the
        // window's.
        const ReportEntries printed = printableEntries(*stored, m_clock->now().date());
        QCOMPARE(formStrings(printed), formStrings(shown));
        QCOMPARE(coverStrings(printed), coverStrings(shown));
        // The page settings match as well, and loading marked nothing changed.
        QVERIFY(stored->page == child->pageSettings());
        QVERIFY(!child->isModified());
    }

    void bindingRoundTrip()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        const QString path = makeDatabase(QStringLiteral("b.had"), 1);
        ReportWindow *child = open(form, path);
        QCOMPARE(child->controls().labedtFileNo->text(), QStringLiteral("R1"));
        QCOMPARE(child->controls().labedtClient1->text(), QStringLiteral("委托人1"));
        // The client shows in two mirrored fields on different pages.
        QCOMPARE(child->controls().labedtClient2->text(), QStringLiteral("委托人1"));
        // The trust date is shown in Chinese year-month-day form.
        QCOMPARE(child->controls().labedtTrustDate2->text(), QStringLiteral("2004年3月5日"));
        QCOMPARE(child->controls().dtpickApprDate->date(), QDate(2004, 4, 6));
        QCOMPARE(child->controls().labedtBuildAreaHowff->text(), QStringLiteral("120.5"));
        // A null area shows as an empty field.
        QCOMPARE(child->controls().labedtBuildAreaTrade->text(), QString());
        // The total is formed as the report is shown, without marking it changed, and printed.
        QCOMPARE(child->controls().labedtSum->text(), QStringLiteral("120.5"));
        QCOMPARE(child->reportEntries().areaSum, QStringLiteral("120.5"));
        QVERIFY(!child->isModified());
        // The one CalcuData row of R1, with its clause number in column 6.
        QCOMPARE(child->controls().calcGrid->rowCount(), 1);
        QCOMPARE(child->controls().calcGrid->item(0, 6)->text(), QStringLiteral("4.3.2"));

        // Edit every kind of control, store, read back from the file.
        child->controls().labedtClient1->setText(QStringLiteral("王五"));
        // Editing one of the mirrored fields updates the other at once.
        QCOMPARE(child->controls().labedtClient2->text(), QStringLiteral("王五"));
        QVERIFY(child->isModified());
        child->controls().labedtLinkPhone1->setText(QStringLiteral("020-1234"));
        child->controls().cbbStrucStyle->setCurrentText(QStringLiteral("混合结构"));
        child->controls().memApprCircs->setPlainText(QStringLiteral("00123\n第二行"));
        child->controls().labedtBuildAreaTrade->setText(QStringLiteral("12.5"));
        // The sum follows the area as it is typed: 120.5 + 12.5 = 133.
        QCOMPARE(child->controls().labedtSum->text(), QStringLiteral("133"));
        // A cleared area is stored as null, as checked below.
        child->controls().labedtBuildAreaHowff->clear();
        child->controls().dtpickTrustDate1->setDate(QDate(2004, 12, 1));
        QCOMPARE(child->controls().labedtTrustDate2->text(), QStringLiteral("2004年12月1日"));
        QVERIFY(gui::trigger(&form, "Actn_FileSave"));
        QVERIFY(!child->isModified());
        QVERIFY(p.calls.isEmpty());

        // Each check reads the file on a separate connection while the window still has it open.
        QCOMPARE(queryValue(path, QStringLiteral("select Client from ProjectTab")).toString(),
                 QStringLiteral("王五"));
        QCOMPARE(queryValue(path, QStringLiteral("select LinkPhone from ProjectTab")).toString(),
                 QStringLiteral("020-1234"));
        QCOMPARE(queryValue(path, QStringLiteral("select StrucStyle from ProjectTab")).toString(),
                 QStringLiteral("混合结构"));
        QCOMPARE(queryValue(path, QStringLiteral("select ApprCircs from ProjectTab")).toString(),
                 QStringLiteral("00123\n第二行"));
        // The cleared residential area is stored as null, not as 0 or an empty string.
        QVERIFY(queryValue(path, QStringLiteral("select BuildAreaHowff from ProjectTab")).isNull());
        QCOMPARE(
            queryValue(path, QStringLiteral("select BuildAreaTrade from ProjectTab")).toDouble(),
            12.5);
        QCOMPARE(queryValue(path, QStringLiteral("select substr(TrustDate,1,10) from ProjectTab"))
                     .toString(),
                 QStringLiteral("2004-12-01"));
        // Columns the window never shows keep what the fixture stored.
        QCOMPARE(
            queryValue(path, QStringLiteral(
                                 "select DangerCircs || ShatterReason || version from ProjectTab"))
                .toString(),
            QStringLiteral("其他软件旧原因v9"));
        // The page settings are stored again exactly as they were read.
        QCOMPARE(
            queryValue(path, QStringLiteral("select PageStyle || RowMaxCharCount from ProjectTab"))
                .toString(),
            QStringLiteral("B540"));
        // The calculation row is stored again, not duplicated.
        QCOMPARE(
            queryValue(path, QStringLiteral("select count(*) from CalcuData where FileNo='R1'"))
                .toInt(),
            1);
    }

    // A wheel over a field that does not have the focus scrolls the page and changes nothing.
    void wheelOverAFieldWithoutFocus_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("page");
        // The rows cover combo boxes and date pickers on two pages, and one date picker outside
        // any scroll box.
        QTest::addColumn<QString>("scrolled"); // the scroll box that takes the wheel, if any
        QTest::newRow("combo box") << "cbbBldgPurpose" << 2 << "ScrollBox2";
        QTest::newRow("date picker") << "dtpickApprDate" << 2 << "ScrollBox2";
        QTest::newRow("date picker, intake") << "dtpickTrustDate1" << 0 << "ScrollBox1";
        QTest::newRow("query date") << "DateTimePicker1" << 0 << "";
    }
    void wheelOverAFieldWithoutFocus()
    {
        QFETCH(QString, field);
        QFETCH(int, page);
        QFETCH(QString, scrolled);
        // Installed before the window is built, so every field the test reaches is covered.
        WheelGuard::install();
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        // A small window, so the pages have room to scroll.
        form.resize(800, 560);
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        ReportWindow *child = open(form, makeDatabase(QStringLiteral("wheel.had"), 1));
        // Index 1 leaves room for the wheel to change the value. Resetting the modified flag lets
        // the test see any change the wheel makes.
        child->controls().cbbBldgPurpose->setCurrentIndex(1);
        child->setModified(false);
        child->showPage(page);
        child->showLeftPage(1);
        auto *target = child->findChild<QWidget *>(field);
        QVERIFY(target);
        // Combo boxes are compared by their text and date pickers by their ISO date and time.
        const auto valueOf = [target] {
            if (auto *combo = qobject_cast<QComboBox *>(target)) return combo->currentText();
            return qobject_cast<QDateTimeEdit *>(target)->dateTime().toString(Qt::ISODate);
        };
        // A wheel would not even take the focus to it.
        QVERIFY(target->focusPolicy() != Qt::WheelFocus);
        // The focus is put on another field, so the target is only under the pointer.
        child->controls().labedtFileNo->setFocus();
        auto *box = scrolled.isEmpty() ? nullptr : child->findChild<QScrollArea *>(scrolled);
        // Scrolled to the top, so the expected offset below is known.
        if (box) box->verticalScrollBar()->setValue(0);
        const QString before = valueOf();
        const auto wheel = [](QWidget *w, int notches) {
            for (int i = 0; i < notches; ++i) {
                // One notch down: an angle delta of -120 at (5, 5) inside the widget.
                QWheelEvent event(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), QPoint(),
                                  QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                                  false);
                QApplication::sendEvent(w, &event);
            }
        };
        wheel(target, 3);
        QCOMPARE(valueOf(), before);
        QVERIFY(!child->isModified());
        // Three notches move the page 60 pixels, unless the page ends first.
        if (box)
            QCOMPARE(box->verticalScrollBar()->value(),
                     qMin(60, box->verticalScrollBar()->maximum()));
        // With the focus the field is the user's to turn.
        target->setFocus();
        wheel(target, 1);
        QVERIFY(valueOf() != before);
    }

    void areaSumForm_data()
    {
        QTest::addColumn<QString>("areas"); // the floor areas, separated by |
        QTest::addColumn<QString>("sum");
        // Each row lists areas and their expected sum text. "0.1|0.2" gives 0.3 rather than a
        // binary tail; "一百" counts as 0, so "一百||7" sums to 7. A sum with more than 15 digits, or
        // one below 0.0001 in size, is shown in E notation, while 15 digits and 0.0001 stay plain.
        QTest::newRow("fractions") << "120.5|12.5"
                                   << "133";
        QTest::newRow("binary fractions") << "0.1|0.2"
                                          << "0.3";
        QTest::newRow("no number counts 0") << "一百||7"
                                            << "7";
        QTest::newRow("large") << "100000000000000000000"
                               << "1E20";
        QTest::newRow("large, digits") << "1.5e21"
                                       << "1.5E21";
        QTest::newRow("15 digits stay plain") << "123456789012345"
                                              << "123456789012345";
        QTest::newRow("tiny") << "0.00001"
                              << "1E-5";
        QTest::newRow("small stays plain") << "0.0001"
                                           << "0.0001";
        QTest::newRow("negative tiny") << "-0.000025"
                                       << "-2.5E-5";
    }
    void areaSumForm()
    {
        QFETCH(QString, areas);
        QFETCH(QString, sum);
        QCOMPARE(Report::sumOfAreaTexts(areas.split(QLatin1Char('|'))), sum);
    }

    // An area field refuses, as it is typed, a number no area can have, and says the range
    // allowed; what is no number is left to the store's refusal.
    void areaFieldRefusesNumbersOutOfRange_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("told");
        // Each key that would make an impossible number is refused, so the field keeps what came
        // before it. "1e3" is accepted, but "1e30" and "1e38" are beyond 1E15, so "1e308" ends as
        // "1e3". "-200000000000000" is within range, but adding a digit would pass -1E15. "in" and
        // "na" stop before the letter that completes inf or nan. 1E15 itself is allowed.
        QTest::newRow("too large") << "1e308"
                                   << "1e3" << true;
        QTest::newRow("too small") << "-20000000000000000"
                                   << "-200000000000000" << true;
        QTest::newRow("infinity") << "inf"
                                  << "in" << true;
        QTest::newRow("not a number") << "nan"
                                      << "na" << true;
        QTest::newRow("the largest") << "1000000000000000"
                                     << "1000000000000000" << false;
        QTest::newRow("an area") << "120.5"
                                 << "120.5" << false;
        QTest::newRow("no number") << "一百"
                                   << "一百" << false;
    }
    void areaFieldRefusesNumbersOutOfRange()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(bool, told);
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        ReportWindow *child = open(form, makeDatabase(QStringLiteral("range.had"), 1));
        QLineEdit *field = child->controls().labedtBuildAreaOther;
        field->clear();
        field->setFocus();
        // Any earlier tooltip is hidden, so a visible one can only come from this typing.
        QToolTip::hideText();
        for (const QChar ch : typed)
            QTest::keyClick(field, ch.unicode() < 128 ? ch.toLatin1() : 'x');
        if (typed == QStringLiteral("一百")) field->setText(typed); // not typeable by keys
        QCOMPARE(field->text(), shown);
        // The range tooltip shows exactly when a key was refused.
        QCOMPARE(QToolTip::isVisible() &&
                     QToolTip::text() ==
                         QStringLiteral("面积只能是 -1E15 到 1E15 之间的数（平方米）。"),
                 told);
        // Whatever was typed, the sum never shows infinity.
        QVERIFY(child->controls().labedtSum->text() != QStringLiteral("inf"));
        // A number read from a file beyond the range stays editable, so that it can be mended.
        field->setText(QStringLiteral("1e300"));
        field->end(false);
        // Deleting a character is allowed even though "1e30" is still out of range.
        QTest::keyClick(field, Qt::Key_Backspace);
        QCOMPARE(field->text(), QStringLiteral("1e30"));
    }

    // Infinity or "not a number" stored by another program is shown as an error where it would
    // stand and is not added into 合计; a sum beyond any number is an error too. Saving the
    // report keeps such a stored value as it was.
    void nonFiniteAreasShowAnError()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        const QString path = makeDatabase(QStringLiteral("nonfinite.had"), 1);
        {
            QSqlDatabase db = reportdb::open(path, QStringLiteral("probe"));
            QSqlQuery q(db);
            // 1e999 overflows to an infinite real in SQLite. '-inf' and 'nan' are stored as text,
            // garage holds 10 and other holds null.
            QVERIFY(q.exec(QStringLiteral(
                "update ProjectTab set BuildAreaHowff = 1e999, BuildAreaTrade = '-inf', "
                "BuildAreaGarage = 10, BuildAreaFactory = 'nan', BuildAreaOther = null")));
        }
        reportdb::close(QStringLiteral("probe"));
        ReportWindow *child = open(form, path);
        const ReportControls &c = child->controls();
        QCOMPARE(c.labedtBuildAreaHowff->text(), QStringLiteral("数值有误"));
        QCOMPARE(c.labedtBuildAreaTrade->text(), QStringLiteral("数值有误"));
        QCOMPARE(c.labedtBuildAreaFactory->text(), QStringLiteral("数值有误"));
        QVERIFY(!c.labedtBuildAreaHowff->toolTip().isEmpty());
        // Only the finite area counts toward the sum: 10.
        QCOMPARE(c.labedtSum->text(), QStringLiteral("10"));
        c.labedtLinkMan->setText(QStringLiteral("改过的联系人"));
        QVERIFY(gui::trigger(&form, "Actn_FileSave"));
        QCOMPARE(p.messageTexts(), QStringList());
        // quote() shows each stored value and its type. The infinite real and the two texts come
        // back as they were stored.
        QCOMPARE(queryValue(path, QStringLiteral("select quote(BuildAreaHowff) || ' ' || "
                                                 "quote(BuildAreaTrade) || ' ' || "
                                                 "quote(BuildAreaFactory) from ProjectTab"))
                     .toString(),
                 QStringLiteral("Inf '-inf' 'nan'"));
        // Two large areas make no sum a double holds.
        const QString large = QStringLiteral("1e308");
        QCOMPARE(Report::sumOfAreaTexts({large, large}), QStringLiteral("数值有误"));
    }

    // A text another program stored far beyond a one-line field's length is shown by its
    // beginning; saving the report leaves it whole, and a refusal counts what is there.
    void overlongStoredTextIsKept()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        const QString path = makeDatabase(QStringLiteral("overlong.had"), 1);
        {
            QSqlDatabase db = reportdb::open(path, QStringLiteral("probe"));
            QSqlQuery q(db);
            // hex(zeroblob(50000)) is 100000 '0' characters, and replace turns each into 委, so the
            // client is 100000 characters long.
            QVERIFY(q.exec(QStringLiteral("update ProjectTab set Client = "
                                          "replace(hex(zeroblob(50000)), '0', '委')")));
        }
        reportdb::close(QStringLiteral("probe"));
        ReportWindow *child = open(form, path);
        // The field shows the first 32767 characters, QLineEdit's default maximum length.
        QCOMPARE(child->controls().labedtClient1->text().size(), 32767);
        child->controls().labedtLinkMan->setText(QStringLiteral("改过的联系人"));
        QVERIFY(gui::trigger(&form, "Actn_FileSave"));
        QCOMPARE(p.messageTexts(), QStringList());
        // The save wrote only the changed contact, and the client is still 100000 characters long
        // in the file.
        QCOMPARE(queryValue(path, QStringLiteral("select length(Client) || ' ' || LinkMan from "
                                                 "ProjectTab"))
                     .toString(),
                 QStringLiteral("100000 改过的联系人"));
        // Edited, the field's text is what would be stored, and the refusal counts it.
        child->controls().labedtClient1->setText(QStringLiteral("改").repeated(40000));
        QVERIFY(gui::trigger(&form, "Actn_FileSave"));
        QCOMPARE(p.messageTexts().size(), 1);
        // 40000 characters typed in are cut to the field's 32767, and the refusal counts those.
        QVERIFY2(p.messageTexts().first().contains(QStringLiteral("内容有 32767 个字符")),
                 qPrintable(p.messageTexts().first()));
    }

    // A report's long address, wider than its field, is shown from its beginning, on both
    // pages it stands on, also after moving from report to report.
    void longAddressShowsItsBeginning()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        form.resize(900, 700);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QString path = makeDatabase(QStringLiteral("address.had"), 2);
        // An address far longer than the field is wide.
        const QString address = QStringLiteral("杭州市西湖区文一西路") +
                                QStringLiteral("很长的地址").repeated(30) +
                                QStringLiteral("128号3幢最后一段");
        {
            QSqlDatabase db = reportdb::open(path, QStringLiteral("probe"));
            QSqlQuery q(db);
            q.prepare(QStringLiteral("update ProjectTab set Address = :a"));
            q.bindValue(QStringLiteral(":a"), address);
            QVERIFY(q.exec());
        }
        reportdb::close(QStringLiteral("probe"));
        ReportWindow *child = open(form, path);
        // Moving to the next report and back checks the address again after another report has
        // been loaded.
        QVERIFY(gui::trigger(&form, "Actn_RecordNext"));
        QVERIFY(gui::trigger(&form, "Actn_RecordPrior"));
        for (QLineEdit *field :
             {child->controls().labedtAddress1, child->controls().labedtAddress2}) {
            QCOMPARE(field->text(), address);
            // The text really is wider than the field, so cursor position 0 shows that the
            // beginning is in view.
            QVERIFY(field->fontMetrics().horizontalAdvance(address) > field->width());
            QCOMPARE(field->cursorPosition(), 0);
        }
        QVERIFY(!child->isModified());
    }

    void saveFailureKeepsEditsAndSaysWhy()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        const QString path = makeDatabase(QStringLiteral("c.had"), 1);
        ReportWindow *child = open(form, path);
        // "一百" is no number, so it adds 0 and the sum stays at 120.5. The save must refuse it.
        child->controls().labedtBuildAreaOther->setText(QStringLiteral("一百"));
        child->controls().labedtLinkMan->setText(QStringLiteral("新联系人"));
        QCOMPARE(child->controls().labedtSum->text(), QStringLiteral("120.5"));
        QVERIFY(gui::trigger(&form, "Actn_FileSave"));
        // The refused save leaves the window modified, with one message that names the 其它 area.
        QVERIFY(child->isModified());
        QCOMPARE(p.calls.size(), 1);
        QVERIFY2(p.calls.at(0).text.contains(QStringLiteral("其它")),
                 qPrintable(p.calls.at(0).text));
        QCOMPARE(p.calls.at(0).caption, AppTitle());
        // The fixture never set LinkMan, so null shows that nothing of this save reached the file.
        QVERIFY(queryValue(path, QStringLiteral("select LinkMan from ProjectTab")).isNull());
        QCOMPARE(child->controls().labedtLinkMan->text(), QStringLiteral("新联系人"));
    }

    void emptyDatabaseGetsOneBlankReport()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        const QString path = makeDatabase(QStringLiteral("empty.had"), 0);
        ReportWindow *child = open(form, path);
        // Opening a database with no reports adds and stores one blank report.
        QCOMPARE(child->ReportQuery().recordCount(), 1);
        QCOMPARE(queryValue(path, QStringLiteral("select count(*) from ProjectTab")).toInt(), 1);
        // The new report gets the default page, A4 with width 210.
        QCOMPARE(queryValue(path, QStringLiteral("select PageStyle || PageWidth from ProjectTab"))
                     .toString(),
                 QStringLiteral("A4210"));
        // Its appraisal date is the fixed clock's date, in the file and in the trust date field.
        QCOMPARE(queryValue(path, QStringLiteral("select substr(ApprDate,1,10) from ProjectTab"))
                     .toString(),
                 QStringLiteral("2024-05-07"));
        QCOMPARE(child->controls().labedtTrustDate2->text(), QStringLiteral("2024年5月7日"));
        QVERIFY(!child->isModified());
    }

    // The calculation rows follow a new report number when the report is stored, in the same
    // transaction, and a number too long for them stores nothing.
    void calculationRowsFollowTheReportNumber()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        const QString path = makeDatabase(QStringLiteral("d.had"), 1);
        ReportWindow *child = open(form, path);
        // The report page is shown so that the number field can really take and lose the focus.
        child->showPage(2);
        QLineEdit *fileNo = child->controls().labedtFileNo;
        fileNo->setFocus();
        QTRY_VERIFY(fileNo->hasFocus());
        fileNo->setText(QStringLiteral("R1-新"));
        child->controls().labedtMemory->setFocus();
        QTRY_VERIFY(!fileNo->hasFocus());
        // Leaving the field writes nothing yet: no rows under a number no report holds.
        QCOMPARE(queryValue(path, QStringLiteral("select FileNo from CalcuData")).toString(),
                 QStringLiteral("R1"));
        QVERIFY(gui::trigger(&form, "Actn_FileSave"));
        // The save moves the calculation row and the report to the new number together.
        QCOMPARE(queryValue(path, QStringLiteral("select FileNo from CalcuData")).toString(),
                 QStringLiteral("R1-新"));
        QCOMPARE(queryValue(path, QStringLiteral("select FileNo from ProjectTab")).toString(),
                 QStringLiteral("R1-新"));

        fileNo->setText(QString(21, QChar(0x6587))); // 21 characters: too long for the table's rows
        QVERIFY(gui::trigger(&form, "Actn_FileSave"));
        // The save is refused with one message, and the window keeps its edit.
        QCOMPARE(p.messageTexts().size(), 1);
        QVERIFY(child->isModified());
        // Neither table changed: the report and its rows still carry the number from the first
        // save.
        QCOMPARE(queryValue(path, QStringLiteral("select FileNo from ProjectTab")).toString(),
                 QStringLiteral("R1-新"));
        QCOMPARE(queryValue(path, QStringLiteral("select FileNo from CalcuData")).toString(),
                 QStringLiteral("R1-新"));
    }

    // Two windows on one file: a store never overwrites what the other stored meanwhile; the
    // user keeps the edits or reloads, and a window brought forward shows the file as it is.
    void secondWindowNeverOverwrites_data()
    {
        QTest::addColumn<int>("answer");
        // The answer to the conflict question: No keeps B's edits, Yes reloads B.
        QTest::newRow("keep the edits") << int(Prompter::No);
        QTest::newRow("reload") << int(Prompter::Yes);
    }
    void secondWindowNeverOverwrites()
    {
        QFETCH(int, answer);
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        const QString path = makeDatabase(QStringLiteral("two.had"), 3);
        ReportWindow *a = open(form, path);
        ReportWindow *b = open(form, path);
        // Index 2 is the third report, R3.
        b->GoToReport(2); // B shows R3
        // A deletes R3 and appends a report, which may take R3's row id.
        a->GoToReport(2);
        // A is brought forward through its window menu item, so the commands below act on A.
        form.windowMenuItem(a)->trigger();
        QCOMPARE(form.activeChild(), a);
        QVERIFY(gui::trigger(&form, "Actn_RecordDelete"));
        QVERIFY(gui::trigger(&form, "Actn_RecordAppend"));
        a->controls().labedtClient1->setText(QStringLiteral("甲的新报告"));
        QVERIFY(gui::trigger(&form, "Actn_FileSave"));
        // A's own prompts are cleared so that only B's conflict message is counted.
        p.calls.clear();

        // B edits its R3 and saves: refused with the reason, A's report intact.
        b->controls().labedtClient1->setText(QStringLiteral("乙的改动"));
        p.answers << Prompter::Button(answer);
        QCOMPARE(b->save(), answer == Prompter::Yes); // reloading leaves nothing to store
        QCOMPARE(p.calls.size(), 1);
        QVERIFY2(p.calls.first().text.contains(QStringLiteral("另一个窗口或程序")),
                 qPrintable(p.calls.first().text));
        QCOMPARE(queryValue(path, QStringLiteral(
                                      "select count(*) from ProjectTab where Client='甲的新报告'"))
                     .toInt(),
                 1);
        QCOMPARE(queryValue(path, QStringLiteral(
                                      "select count(*) from ProjectTab where Client='乙的改动'"))
                     .toInt(),
                 0);
        if (answer == Prompter::No) {
            QCOMPARE(b->controls().labedtClient1->text(), QStringLiteral("乙的改动"));
            QVERIFY(b->isModified());
        } else {
            QVERIFY(!b->isModified());
            // After the reload B lists the file as it now is: R1, R2 and A's new report.
            QCOMPARE(b->reportList()->rowCount(), 3); // R1, R2 and A's new report
            QVERIFY(b->controls().labedtClient1->text() != QStringLiteral("乙的改动"));
        }
    }

    void broughtForwardShowsTheFileAsItIs()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        const QString path = makeDatabase(QStringLiteral("fwd.had"), 2);
        ReportWindow *a = open(form, path);
        // Opened last, B is the active window, so the save and append act on B.
        ReportWindow *b = open(form, path);
        b->controls().labedtAddress1->setText(QStringLiteral("新地址"));
        QVERIFY(gui::trigger(&form, "Actn_FileSave"));
        QVERIFY(gui::trigger(&form, "Actn_RecordAppend"));
        form.windowMenuItem(a)->trigger();
        QCOMPARE(form.activeChild(), a);
        // Brought forward, A shows B's stored address and B's appended report without being asked.
        QCOMPARE(a->reportList()->rowCount(), 3);
        QCOMPARE(a->controls().labedtAddress1->text(), QStringLiteral("新地址"));
        QCOMPARE(a->reportList()->index(0, ReportListModel::Address).data().toString(),
                 QStringLiteral("新地址"));
        QVERIFY(p.calls.isEmpty());
    }

    void enterMovesToNextField()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        ReportWindow *child = open(form, makeDatabase(QStringLiteral("e.had"), 1));
        QLineEdit *client = child->controls().labedtClient1;
        client->setFocus();
        QTRY_VERIFY(client->hasFocus());
        // Return in a one-line field moves the focus on.
        QTest::keyClick(client, Qt::Key_Return);
        QVERIFY(!client->hasFocus());
        child->showPage(2);
        QPlainTextEdit *memo = child->controls().memApprConclusion;
        memo->setFocus();
        QTRY_VERIFY(memo->hasFocus());
        memo->setPlainText(QStringLiteral("甲"));
        memo->moveCursor(QTextCursor::End);
        // Return in a memo stays in it and starts a new line.
        QTest::keyClick(memo, Qt::Key_Return);
        QVERIFY(memo->hasFocus());
        QCOMPARE(memo->toPlainText(), QStringLiteral("甲\n"));
    }

    void closeQuestion_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QString>("stored");
        // Yes stores and closes, No discards and closes, and Cancel keeps the window with its edit
        // unsaved.
        QTest::newRow("yes stores") << int(Prompter::Yes) << true << "改过";
        QTest::newRow("no discards") << int(Prompter::No) << true << "委托人1";
        QTest::newRow("cancel keeps") << int(Prompter::Cancel) << false << "委托人1";
    }
    void closeQuestion()
    {
        QFETCH(int, answer);
        QFETCH(bool, closed);
        QFETCH(QString, stored);
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        const QString path = makeDatabase(QStringLiteral("f.had"), 1);
        ReportWindow *child = open(form, path);
        child->controls().labedtClient1->setText(QStringLiteral("改过"));
        // The answer is queued before the close asks.
        p.answers.enqueue(Prompter::Button(answer));
        // What the close returns says whether it was cancelled.
        QCOMPARE(child->parentWidget()->close(), closed);
        // The closed subwindow is deleted through a deferred delete; sending those events now lets
        // the window list be checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(p.messageTexts(), QStringList{QStringLiteral("数据已被更改,保存吗?")});
        // The question offers Yes, No and Cancel.
        QCOMPARE(p.calls.at(0).buttons, Prompter::Yes | Prompter::No | Prompter::Cancel);
        QCOMPARE(form.mdiArea()->subWindowList().isEmpty(), closed);
        QCOMPARE(queryValue(path, QStringLiteral("select Client from ProjectTab")).toString(),
                 stored);
        // The last-opened entry is written only when the window really closed.
        QCOMPARE(IniFile(appState().configPath())
                     .hasKey(QStringLiteral("Commond"), QStringLiteral("OpenFileName")),
                 closed);
    }

    void mainWindowAsksEveryModifiedWindow()
    {
        ScriptedPrompter p;
        // Made on the heap and deleted at the end, after both close calls on it have run.
        auto *form = new MainWindow(m_dir.path());
        const QString a = makeDatabase(QStringLiteral("g1.had"), 1);
        const QString b = makeDatabase(QStringLiteral("g2.had"), 1);
        ReportWindow *first = open(*form, a);
        first->controls().labedtClient1->setText(QStringLiteral("甲改"));
        ReportWindow *second = open(*form, b);
        second->controls().labedtClient1->setText(QStringLiteral("乙改"));

        // Cancel on the second question keeps everything open.
        p.answers << Prompter::No << Prompter::Cancel;
        QVERIFY(!form->close());
        QCOMPARE(p.calls.size(), 2);
        QCOMPARE(form->mdiArea()->subWindowList().size(), 2);
        QVERIFY(first->isModified() && second->isModified());

        QCOMPARE(queryValue(a, QStringLiteral("select Client from ProjectTab")).toString(),
                 QStringLiteral("委托人1"));

        // Yes for both: both stored, nothing asked twice.
        p.calls.clear();
        // One Yes for each window. Both are stored, and each window is asked only once.
        p.answers << Prompter::Yes << Prompter::Yes;
        QVERIFY(form->close());
        QCOMPARE(p.calls.size(), 2);
        QCOMPARE(queryValue(b, QStringLiteral("select Client from ProjectTab")).toString(),
                 QStringLiteral("乙改"));
        QCOMPARE(queryValue(a, QStringLiteral("select Client from ProjectTab")).toString(),
                 QStringLiteral("甲改"));
        delete form;
    }

    void newOverExistingFile()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        const QString path = makeDatabase(QStringLiteral("h.had"), 2);
        // The file dialog answers with an existing database; then No to the replace question.
        p.fileAnswers << path;
        p.answers << Prompter::No;
        QVERIFY(gui::trigger(&form, "Actn_FileNew"));
        QCOMPARE(p.calls.at(0).kind, QStringLiteral("save"));
        QCOMPARE(p.calls.at(0).file.title, QStringLiteral("保存新数据库为"));
        // The dialog opens in the app folder's Data subfolder and adds "had" when no suffix is
        // given.
        QCOMPARE(p.calls.at(0).file.directory, m_dir.path() + QStringLiteral("/Data"));
        QCOMPARE(p.calls.at(0).file.defaultSuffix, QStringLiteral("had"));
        // The window asks before the file is replaced, No being the default.
        QCOMPARE(p.calls.size(), 2);
        QCOMPARE(p.calls.at(1).text,
                 QStringLiteral("数据库 ") + path + QStringLiteral(" 已存在!\r\n删除并创建吗?"));
        QCOMPARE(p.calls.at(1).icon, Prompter::Icon::Warning);
        QCOMPARE(p.calls.at(1).defaultButton, Prompter::No);
        // With No, no window opens and the old file keeps its two reports.
        QVERIFY(form.mdiArea()->subWindowList().isEmpty());
        QCOMPARE(queryValue(path, QStringLiteral("select count(*) from ProjectTab")).toInt(), 2);

        p.fileAnswers << path;
        // With Yes, the file is replaced by a new database holding one blank report.
        p.answers << Prompter::Yes;
        QVERIFY(gui::trigger(&form, "Actn_FileNew"));
        QCOMPARE(form.mdiArea()->subWindowList().size(), 1);
        QCOMPARE(queryValue(path, QStringLiteral("select count(*) from ProjectTab")).toInt(), 1);
    }

    void saveAs_data()
    {
        QTest::addColumn<QString>("typed"); // relative to the temp folder
        QTest::addColumn<bool>("existing");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("target");  // expected copy, empty = none
        QTest::addColumn<QString>("message"); // start of the expected message, if any
        // Three spellings of the source file itself are refused with a message starting "源文件: ".
        // Another extension is changed to .had, and an existing target is overwritten only after
        // Yes.
        QTest::newRow("same file other case") << "SRC.HAD" << false << 0 << ""
                                              << "源文件: ";
        QTest::newRow("same file, ./ spelling") << "./src.had" << false << 0 << ""
                                                << "源文件: ";
        QTest::newRow("same file, linked folder") << "link/src.had" << false << 0 << ""
                                                  << "源文件: ";
        QTest::newRow("other extension") << "copy.bak" << false << 0 << "copy.had"
                                         << "";
        QTest::newRow("existing, yes") << "old.had" << true << int(Prompter::Yes) << "old.had"
                                       << "覆盖已存在的文件 ";
        QTest::newRow("existing, no") << "old.had" << true << int(Prompter::No) << ""
                                      << "覆盖已存在的文件 ";
    }
    void saveAs()
    {
        QFETCH(QString, typed);
        QFETCH(bool, existing);
        QFETCH(int, answer);
        QFETCH(QString, target);
        QFETCH(QString, message);
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        const QString source = makeDatabase(QStringLiteral("src.had"), 3);
        // Copies from earlier rows are removed, so each row starts without copy.had or old.had.
        QFile::remove(m_dir.filePath(QStringLiteral("copy.had")));
        QFile::remove(m_dir.filePath(QStringLiteral("old.had")));
        if (existing) makeDatabase(QStringLiteral("old.had"), 1);
        // A symbolic link to the temporary folder, so "link/src.had" reaches the source through
        // another path.
        QFile::link(m_dir.path(), m_dir.filePath(QStringLiteral("link")));
        ReportWindow *child = open(form, source);
        p.fileAnswers << m_dir.filePath(typed);
        // An answer is queued only for rows that expect a question.
        if (answer) p.answers << Prompter::Button(answer);
        QVERIFY(gui::trigger(&form, "Actn_FileSaveAs"));
        QCOMPARE(p.calls.at(0).file.title, QStringLiteral("另存为"));
        QCOMPARE(p.calls.at(0).file.fileName, QStringLiteral("src.had"));
        // The dialog offers the source's name in the app folder's Backup subfolder.
        QCOMPARE(p.calls.at(0).file.directory, m_dir.path() + QStringLiteral("/Backup"));
        const QStringList texts = p.messageTexts();
        if (message.isEmpty())
            QVERIFY2(texts.isEmpty(), qPrintable(texts.join(QLatin1Char('|'))));
        else
            QVERIFY2(!texts.isEmpty() && texts.first().startsWith(message),
                     qPrintable(texts.join(QLatin1Char('|'))));
        // A made copy holds the source's three reports; a refused overwrite leaves old.had with
        // its one.
        if (!target.isEmpty())
            QCOMPARE(queryValue(m_dir.filePath(target),
                                QStringLiteral("select count(*) from ProjectTab"))
                         .toInt(),
                     3);
        else if (existing)
            QCOMPARE(queryValue(m_dir.filePath(QStringLiteral("old.had")),
                                QStringLiteral("select count(*) from ProjectTab"))
                         .toInt(),
                     1);
        // The window's own database is whole and still takes its saves.
        p.calls.clear();
        child->controls().labedtClient1->setText(QStringLiteral("另存后"));
        QVERIFY(gui::trigger(&form, "Actn_FileSave"));
        // The source window's own saves still work after any of these outcomes.
        QVERIFY2(p.calls.isEmpty(), qPrintable(p.messageTexts().join(QLatin1Char('|'))));
        QCOMPARE(queryValue(source, QStringLiteral("select count(*) from ProjectTab where Client = "
                                                   "'另存后'"))
                     .toInt(),
                 1);
    }

    // Copying over an existing file: the question is answered before any progress dialog
    // exists (shown over it, the dialog would take the answer), and 取消 in the progress dialog,
    // even of a copy that is already written, leaves the old file as it was.
    void copyOverExistingAsksFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("copied");
        QTest::newRow("是") << int(Prompter::Yes) << false << true;
        QTest::newRow("是, then 取消") << int(Prompter::Yes) << true << false;
        QTest::newRow("否") << int(Prompter::No) << false << false;
    }
    void copyOverExistingAsksFirst()
    {
        QFETCH(int, answer);
        QFETCH(bool, cancel);
        QFETCH(bool, copied);
        // The prompter also counts progress dialogs under the main window at the moment a message
        // is asked.
        struct WatchingPrompter : ScriptedPrompter
        {
            QWidget *window = nullptr;
            qsizetype dialogsAtQuestion = -1;
            Button message(const QString &caption, const QString &text, Icon icon, int buttons,
                           Button defaultButton) override
            {
                dialogsAtQuestion = window->findChildren<QProgressDialog *>().size();
                return ScriptedPrompter::message(caption, text, icon, buttons, defaultButton);
            }
        } p;
        MainWindow form(m_dir.path());
        p.window = &form;
        const QString source = makeDatabase(QStringLiteral("src.had"), 3);
        const QString old = makeDatabase(QStringLiteral("old.had"), 1);
        open(form, source);
        int cancelled = 0;
        QTimer stopper;
        // With interval 0, the timer fires on every pass of the event loop while the copy runs.
        // Each progress dialog found is cancelled once.
        connect(&stopper, &QTimer::timeout, this, [&] {
            for (auto *dialog : form.findChildren<QProgressDialog *>()) {
                if (!dialog->wasCanceled()) {
                    dialog->cancel();
                    ++cancelled;
                }
            }
        });
        if (cancel) stopper.start(0);
        p.fileAnswers << old;
        p.answers << Prompter::Button(answer);
        QVERIFY(gui::trigger(&form, "Actn_FileSaveAs"));
        stopper.stop();
        // No progress dialog existed when the overwrite question was asked.
        QCOMPARE(p.dialogsAtQuestion, 0);
        QVERIFY2(p.messageTexts().size() == 1 &&
                     p.messageTexts().first().startsWith(QStringLiteral("覆盖已存在的文件 ")),
                 qPrintable(p.messageTexts().join(QLatin1Char('|'))));
        // Exactly one progress dialog was cancelled, and only in the cancel row.
        QCOMPARE(cancelled, cancel ? 1 : 0);
        QCOMPARE(queryValue(old, QStringLiteral("select count(*) from ProjectTab")).toInt(),
                 copied ? 3 : 1);
        // No hidden file whose name contains "old" is left in the folder after any outcome.
        QCOMPARE(
            QDir(m_dir.path()).entryList({QStringLiteral(".*old*")}, QDir::Hidden | QDir::Files),
            QStringList());
    }

    // Another program deletes, moves or replaces the open file: Save says what happened and
    // offers Save As, which keeps the window's database and edits in a new file.
    void fileGoneUnderTheWindow_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("message");
        // Deleting and moving give the same message; replacing gives its own.
        QTest::newRow("deleted") << "deleted"
                                 << "已被删除或移走";
        QTest::newRow("moved") << "moved"
                               << "已被删除或移走";
        QTest::newRow("replaced") << "replaced"
                                  << "已被另一个文件替换";
    }
    void fileGoneUnderTheWindow()
    {
        QFETCH(QString, how);
        QFETCH(QString, message);
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        const QString path = makeDatabase(QStringLiteral("gone.had"), 2);
        const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere.had"));
        const QString target = m_dir.filePath(QStringLiteral("新的.had"));
        QFile::remove(elsewhere);
        QFile::remove(target);
        ReportWindow *child = open(form, path);
        child->controls().labedtClient1->setText(QStringLiteral("改过的委托人"));
        if (how == QLatin1String("deleted")) {
            QVERIFY(QFile::remove(path));
        } else if (how == QLatin1String("moved")) {
            QVERIFY(QFile::rename(path, elsewhere));
        } else {
            makeDatabase(QStringLiteral("elsewhere.had"), 1);
            // ::rename replaces an existing target, whereas QFile::rename refuses to, so a
            // different database takes the file's place.
            QVERIFY(::rename(QFile::encodeName(elsewhere).constData(),
                             QFile::encodeName(path).constData()) == 0);
        }
        const QByteArray replacement = how == QLatin1String("replaced") ? QByteArray() : "-";
        // Yes to the offered Save As, then the new file's name in the dialog.
        p.answers << Prompter::Yes;
        p.fileAnswers << target;
        QVERIFY(gui::trigger(&form, "Actn_FileSave"));
        QVERIFY(p.calls.size() >= 2);
        // The first message names what happened and the file's path.
        QVERIFY2(p.calls.at(0).text.contains(message) &&
                     p.calls.at(0).text.contains(QDir::toNativeSeparators(path)),
                 qPrintable(p.calls.at(0).text));
        QCOMPARE(p.calls.at(1).file.title, QStringLiteral("另存为"));
        // Apart from the first message, nothing else was shown.
        QVERIFY2(p.messageTexts().size() == 1,
                 qPrintable(p.messageTexts().join(QLatin1Char('|')))); // nothing failed
        // The window now works on the new file, named after it and no longer modified.
        QCOMPARE(child->databasePath(), target);
        QVERIFY(!child->isModified());
        QCOMPARE(form.mdiArea()->subWindowList().first()->windowTitle(), QStringLiteral("新的"));
        // The new file holds both reports with the edit made before the save.
        QCOMPARE(queryValue(target, QStringLiteral("select count(*) from ProjectTab")).toInt(), 2);
        QCOMPARE(queryValue(target, QStringLiteral("select Client from ProjectTab where "
                                                   "FileNo = 'R1'"))
                     .toString(),
                 QStringLiteral("改过的委托人"));
        if (how == QLatin1String("replaced")) // the other file stays as it was put there
            QCOMPARE(queryValue(path, QStringLiteral("select count(*) from ProjectTab")).toInt(),
                     1);
        // The window goes on with its new file.
        p.calls.clear();
        child->controls().labedtLinkMan->setText(QStringLiteral("再改"));
        QVERIFY(gui::trigger(&form, "Actn_FileSave"));
        QCOMPARE(p.messageTexts(), QStringList());
        QCOMPARE(queryValue(target, QStringLiteral("select LinkMan from ProjectTab where "
                                                   "FileNo = 'R1'"))
                     .toString(),
                 QStringLiteral("再改"));
    }

    void calculationTableAndGrade()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        // The grading standard database is copied into the app folder's Resource subfolder, where
        // the clause chooser reads it.
        QDir().mkpath(m_dir.filePath(QStringLiteral("Resource")));
        QFile::remove(m_dir.filePath(QStringLiteral("Resource/ApprStandar.mdb")));
        QVERIFY(QFile::copy(QStringLiteral(LUMAREL_APPDIR "/Resource/ApprStandar.mdb"),
                            m_dir.filePath(QStringLiteral("Resource/ApprStandar.mdb"))));
        const QString path = makeDatabase(QStringLiteral("calc.had"), 1);
        ReportWindow *child = open(form, path);
        QTableWidget *grid = child->controls().calcGrid;

        // Row actions keep the numbering.
        grid->setCurrentCell(0, 1);
        // Two rows are added after row 0, giving 3 rows numbered 1 to 3.
        child->findChild<QAction *>(QStringLiteral("actnDangerGradeAdd"))->trigger();
        child->findChild<QAction *>(QStringLiteral("actnDangerGradeAdd"))->trigger();
        QCOMPARE(grid->rowCount(), 3);
        QCOMPARE(grid->item(2, 0)->text(), QStringLiteral("3"));
        QVERIFY(child->isModified());
        grid->setCurrentCell(0, 1);
        // Deleting row 0 leaves 2 rows, renumbered from 1.
        child->findChild<QAction *>(QStringLiteral("actnDangerGradeDel"))->trigger();
        QCOMPARE(grid->rowCount(), 2);
        QCOMPARE(grid->item(0, 0)->text(), QStringLiteral("1"));

        // The chooser lists real clauses for the row's part and structure.
        grid->setItem(0, 1, new QTableWidgetItem(QStringLiteral("承重结构")));
        grid->setItem(0, 2, new QTableWidgetItem(QStringLiteral("墙")));
        grid->setItem(0, 3, new QTableWidgetItem(QStringLiteral("砌体")));
        grid->setItem(0, 4, new QTableWidgetItem(QStringLiteral("10")));
        grid->setItem(0, 5, new QTableWidgetItem(QStringLiteral("3")));
        grid->setCurrentCell(0, 6);
        // The signal is emitted directly, as a click on the clause cell would emit it.
        emit grid->cellClicked(0, 6);
        auto *chooser = child->findChild<QTreeWidget *>(QStringLiteral("ListView2"));
        QVERIFY(chooser->topLevelItemCount() > 0);
        QCOMPARE(chooser->headerItem()->text(1), QStringLiteral("条文"));
        QVERIFY(p.calls.isEmpty());
        // Choosing a clause writes its number; the entry then stands out in green.
        QTreeWidgetItem *clause = chooser->topLevelItem(0);
        emit chooser->itemClicked(clause, 1);
        QCOMPARE(grid->item(0, 6)->text(), clause->text(0));
        QCOMPARE(clause->background(0).color(), QColor(0, 128, 0));
        // Counts offer nothing to choose.
        grid->setCurrentCell(0, 4);
        emit grid->cellClicked(0, 4);
        // A click in the total column clears the chooser.
        QCOMPARE(chooser->topLevelItemCount(), 0);

        // The grade goes into Memo1 and a box captioned "计算结果".
        QVERIFY(gui::trigger(&form, "actnRecordCalcu"));
        const QString memo =
            child->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"))->toPlainText();
        QVERIFY2(memo.contains(QStringLiteral("该房屋的危险性等级为")), qPrintable(memo));
        QCOMPARE(p.calls.size(), 1);
        QCOMPARE(p.calls.at(0).caption, QStringLiteral("计算结果"));

        // Stored with the report, in one transaction.
        QVERIFY(gui::trigger(&form, "Actn_FileSave"));
        // Both rows left in the grid are stored under R1.
        QCOMPARE(
            queryValue(path, QStringLiteral("select count(*) from CalcuData where FileNo='R1'"))
                .toInt(),
            2);
        QCOMPARE(queryValue(path, QStringLiteral(
                                      "select ComponentTotal from CalcuData where PartNumber='1'"))
                     .toString(),
                 QStringLiteral("10"));
    }

    void workedExampleGradesB()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        ReportWindow *child = open(form, makeDatabase(QStringLiteral("grade.had"), 1));
        child->showPage(1);
        QTableWidget *grid = child->controls().calcGrid;
        QVERIFY(!child->isModified());
        grid->setFocus();
        QTRY_VERIFY(grid->hasFocus());
        QVERIFY(!child->isModified()); // entering the table only looks at it
        // Columns 1 to 5 of each row: the part, the member, an empty third field, the member count
        // and the dangerous count. For 承重结构, 3 + 2 + 5 = 10 dangerous out of 20 + 40 + 50 = 110
        // gives the 9% in the memo's second line.
        const char *const rows[][5] = {{"地基基础", "基础", "", "10", "0"},
                                       {"承重结构", "柱", "", "20", "3"},
                                       {"承重结构", "墙段", "", "40", "2"},
                                       {"承重结构", "板", "", "50", "5"},
                                       {"围护结构", "围护构件", "", "30", "6"}};
        // The fixture's row is cleared first, so the grid holds only these five.
        grid->setRowCount(0);
        for (const auto &r : rows) {
            child->findChild<QAction *>(QStringLiteral("actnDangerGradeAdd"))->trigger();
            for (int c = 0; c < 5; ++c)
                grid->item(grid->rowCount() - 1, c + 1)->setText(QString::fromUtf8(r[c]));
        }
        QVERIFY(gui::trigger(&form, "actnRecordCalcu"));
        const QStringList memo = child->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"))
                                     ->toPlainText()
                                     .split(QLatin1Char('\n'));
        // The result has seven lines; the last gives the house's grade.
        QCOMPARE(memo.size(), 7);
        QCOMPARE(memo.at(1),
                 QStringLiteral(
                     "承重结构中,危险构件的百分数＝9%; μa＝0.00, μb＝0.84, μc＝0.16, μd＝0.00"));
        QCOMPARE(memo.at(6), QStringLiteral("综上所述,该房屋的危险性等级为B级"));
        QCOMPARE(p.calls.size(), 1);
        QVERIFY(p.calls.at(0).text.contains(QStringLiteral("B级")));
    }

    // A report stored before the 2016 method keeps its 1999 table and its file stays as it was
    // while it is browsed.
    void olderReportKeepsItsMethodAndFile()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        const QString path = makeDatabase(QStringLiteral("g1999.had"), 1);
        const QByteArray before = fileHash(path);
        ReportWindow *child = open(form, path);
        child->showPage(1);
        QCOMPARE(child->controls().cbbGradingMethod->currentIndex(), 1);
        QVERIFY(child->controls().calcGrid->isVisible());
        QVERIFY(gui::trigger(&form, "actnView2"));
        QVERIFY(gui::trigger(&form, "Actn_FileClose"));
        QTRY_VERIFY(form.mdiArea()->subWindowList().isEmpty());
        QCOMPARE(fileHash(path), before);
    }

    // A new report is graded by 2016. Example D entered by keyboard: the interior column at C-4
    // is carried up to storeys 2 and 3 and the house is C; stored with the report and shown
    // again after reopening.
    void newReportGradedBy2016()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        const QString path = makeDatabase(QStringLiteral("g2016.had"), 1);
        ReportWindow *child = nullptr;
        child = open(form, path);
        QVERIFY(gui::trigger(&form, "Actn_RecordAppend"));
        child->showPage(1);
        const ReportControls &c = child->controls();
        // A new report starts on the 2016 method, index 0.
        QCOMPARE(c.cbbGradingMethod->currentIndex(), 0);
        Grading2016Panel *panel = child->controls().grading2016;
        QTRY_VERIFY(panel->isVisible());
        // The whole content is selected first, so the typed text replaces it.
        const auto typeInto = [](QWidget *w, const QString &text) {
            w->setFocus();
            QTRY_VERIFY(w->hasFocus());
            QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(w, text);
        };
        typeInto(panel->spnStoreys, QStringLiteral("3"));
        // Three storeys give four rows: row 0 and one row per storey.
        QCOMPARE(panel->tblLayers->rowCount(), 4);
        QTableWidget *layers = panel->tblLayers;
        const auto typeCell = [&](int row, int column, const QString &text) {
            layers->setFocus();
            layers->setCurrentCell(row, column);
            // As typed: the first key opens the cell's editor, which takes the rest.
            for (const QChar ch : text)
                QTest::keyClicks(QApplication::focusWidget(), QString(ch));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        };
        typeCell(0, 1, QStringLiteral("10"));
        // Every storey gets 2 interior columns, 10 walls and 10 slabs.
        for (int storey = 1; storey <= 3; ++storey) {
            typeCell(storey, 2 + grading2016::InteriorColumn, QStringLiteral("2"));
            typeCell(storey, 2 + grading2016::Wall, QStringLiteral("10"));
            typeCell(storey, 2 + grading2016::Slab, QStringLiteral("10"));
        }
        // Adding a member opens its position cell in column 2 for typing.
        panel->btnMemberAdd->click();
        QTableWidget *members = panel->tblDangerMembers;
        QCOMPARE(members->currentColumn(), 2);
        for (const QChar ch : QStringLiteral("C-4"))
            QTest::keyClicks(QApplication::focusWidget(), QString(ch));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The member's kind is set directly to an interior column.
        members->item(0, 1)->setText(grading2016::nameOf(grading2016::InteriorColumn));
        // The member stays on its own storey and is carried up to storeys 2 and 3, so there are
        // three rows, the last of them marked as carried from below.
        QCOMPARE(members->rowCount(), 3);
        QCOMPARE(members->item(2, 5)->text(), QStringLiteral("由下层传递"));
        QVERIFY(layers->item(3, 2)->text().contains(QStringLiteral("传1")));
        // The column after the member kinds holds each storey's rate; row 2 is storey 2.
        QCOMPARE(layers->item(2, 2 + grading2016::KindCount)->text(), QStringLiteral("7.95%"));
        QVERIFY(c.gradeResult->toPlainText().contains(QStringLiteral("R＝6.29%")));
        QVERIFY(c.gradeResult->toPlainText().contains(QStringLiteral("第2层：Rs＝7.95%，Cu\n")));
        QVERIFY(c.gradeResult->toPlainText().endsWith(QStringLiteral("C级（局部危房）")));
        QVERIFY(child->isModified());
        QVERIFY(gui::trigger(&form, "actnRecordCalcu"));
        QVERIFY(p.messageTexts().last().contains(QStringLiteral("C级（局部危房）")));
        QVERIFY(gui::trigger(&form, "Actn_FileSave"));
        QVERIFY(!child->isModified());
        // The grading is stored as one ReportGrading row holding the method and the grade.
        QCOMPARE(queryValue(path, QStringLiteral("select Method || Grade from ReportGrading"))
                     .toString(),
                 QStringLiteral("2016C"));
        QCOMPARE(queryValue(path, QStringLiteral("select count(*) from ReportGrading")).toInt(), 1);
        // Printed with its calculation sheet; the 1999 report without one.
        const std::optional<GradingSheet> sheet = child->reportEntries().gradingSheet;
        QVERIFY(sheet);
        QCOMPARE(sheet->grade, QStringLiteral("C级（局部危房）"));
        // The fixture's first report is graded by 1999 and prints no calculation sheet.
        QVERIFY(gui::trigger(&form, "Actn_RecordFirst"));
        QVERIFY(!child->reportEntries().gradingSheet);

        QVERIFY(gui::trigger(&form, "Actn_FileClose"));
        QTRY_VERIFY(form.mdiArea()->subWindowList().isEmpty());
        // After reopening, the last report again shows the 2016 panel with its members and grade,
        // and is not marked modified.
        child = open(form, path);
        QVERIFY(gui::trigger(&form, "Actn_RecordLast"));
        child->showPage(1);
        QCOMPARE(child->controls().cbbGradingMethod->currentIndex(), 0);
        QTRY_VERIFY(child->controls().grading2016->isVisible());
        QCOMPARE(child->controls().grading2016->tblDangerMembers->rowCount(), 3);
        QVERIFY(child->controls().gradeResult->toPlainText().endsWith(
            QStringLiteral("C级（局部危房）")));
        QVERIFY(!child->isModified());
    }

    // The 2016 panel by keyboard alone: Tab walks every control once, in reading order, and
    // leaves the tables (arrows move inside them) on to the result box.
    void gradingPanelByKeyboard()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        ReportWindow *child = open(form, makeDatabase(QStringLiteral("keys2016.had"), 0));
        child->showPage(1);
        QComboBox *method = child->controls().cbbGradingMethod;
        method->setFocus();
        QTRY_VERIFY(method->hasFocus());
        QStringList walked;
        // At most 30 Tab presses, stopping at Memo1.
        for (int i = 0; i < 30 && walked.size() < 30; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *w = QApplication::focusWidget();
            // When the focus lands on an unnamed inner widget, its parent's name is recorded
            // instead.
            if (w->objectName().isEmpty() && w->parentWidget()) w = w->parentWidget();
            walked << w->objectName();
            if (walked.last() == QLatin1String("Memo1")) break;
        }
        const QStringList expected{QStringLiteral("cbbGround"),
                                   QStringLiteral("labedtHeight"),
                                   QStringLiteral("labedtGroundNote"),
                                   QStringLiteral("lstGroundSigns"),
                                   QStringLiteral("spnStoreys"),
                                   QStringLiteral("spnBasements"),
                                   QStringLiteral("tblLayers"),
                                   QStringLiteral("tblDangerMembers"),
                                   QStringLiteral("lstMemberSigns"),
                                   QStringLiteral("btnMemberAdd"),
                                   QStringLiteral("btnMemberDel"),
                                   QStringLiteral("chkDirect"),
                                   QStringLiteral("labedtAffectedArea"),
                                   QStringLiteral("labedtDirectArea"),
                                   QStringLiteral("Memo1")};
        QCOMPARE(walked, expected);
    }

    void noControlCoversAnother_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("page");
        // Two window sizes, each with pages 0 and 2.
        for (const QSize size : {QSize(1280, 800), QSize(800, 560)}) {
            for (int page : {0, 2}) {
                const QByteArray name = QByteArray::number(size.width()) + "x" +
                                        QByteArray::number(size.height()) + " page " +
                                        QByteArray::number(page);
                QTest::newRow(name.constData()) << size << page;
            }
        }
    }
    void noControlCoversAnother()
    {
        QFETCH(QSize, window);
        QFETCH(int, page);
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        form.resize(window);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        ReportWindow *child = open(form, makeDatabase(QStringLiteral("layout.had"), 1));
        child->showPage(page);
        // Page 0's controls live in intakeScroll and page 2's in reportScroll.
        QWidget *panel =
            (page == 0 ? child->controls().intakeScroll : child->controls().reportScroll)->widget();
        // A long text in every memo: each must keep its height and offer a scroll bar.
        for (QPlainTextEdit *memo : panel->findChildren<QPlainTextEdit *>())
            memo->setPlainText(QStringLiteral("鉴定情况\n").repeated(40));
        // Pending layout and show events are handled before geometries are read.
        QCoreApplication::processEvents();

        QList<QWidget *> controls;
        for (QWidget *w : panel->findChildren<QWidget *>()) {
            const bool control = qobject_cast<QLabel *>(w) || qobject_cast<QLineEdit *>(w) ||
                                 qobject_cast<QComboBox *>(w) || qobject_cast<QDateTimeEdit *>(w) ||
                                 qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QGroupBox *>(w);
            // Only the form's own controls, not the parts inside a combo box or date picker.
            if (control && w->isVisible() &&
                (w->parentWidget() == panel || qobject_cast<QGroupBox *>(w->parentWidget())))
                controls << w;
        }
        QVERIFY(controls.size() > 10);
        const auto rectOf = [&](QWidget *w) { return QRect(w->mapTo(panel, QPoint()), w->size()); };
        for (QWidget *a : controls) {
            QVERIFY2(panel->rect().contains(rectOf(a)),
                     qPrintable(a->objectName() + QLatin1String(" is cut off")));
            for (QWidget *b : controls) {
                // Pairs where one control contains the other, such as a group box and its
                // contents, are skipped.
                if (a == b || a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
                QVERIFY2(!rectOf(a).intersects(rectOf(b)),
                         qPrintable(
                             QStringLiteral("%1 %2 covers %3 %4")
                                 .arg(a->objectName(),
                                      qobject_cast<QLabel *>(a) ? qobject_cast<QLabel *>(a)->text()
                                                                : QString(),
                                      b->objectName(),
                                      qobject_cast<QLabel *>(b) ? qobject_cast<QLabel *>(b)->text()
                                                                : QString())));
            }
        }
        for (QPlainTextEdit *memo : panel->findChildren<QPlainTextEdit *>()) {
            // Each memo keeps its maximum height instead of growing with its text, and shows a
            // scroll bar instead.
            QCOMPARE(memo->height(), memo->maximumHeight());
            QVERIFY2(memo->verticalScrollBar()->isVisible(), qPrintable(memo->objectName()));
        }
    }

    void templateCarriesTextsAndTableToAnotherReport()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        const QString path = makeDatabase(QStringLiteral("tpl.had"), 2);
        ReportWindow *child = open(form, path);
        const ReportControls &c = child->controls();
        c.memApprCircs->setPlainText(QStringLiteral("第一行\n第二行"));
        c.cbbStrucStyle->setCurrentText(QStringLiteral("砖木结构"));
        c.labedtApprUnit->setText(QStringLiteral("某鉴定站"));
        // Column 4 of the first calculation row, which the template must carry.
        c.calcGrid->item(0, 4)->setText(QStringLiteral("33"));
        const QString file = m_dir.filePath(QStringLiteral("Template/地址1.Btp"));
        p.fileAnswers << m_dir.filePath(
            QStringLiteral("Template/地址1.txt")); // the extension becomes Btp
        QVERIFY(gui::trigger(&form, "Actn_RecordSaveAsTemplate"));
        // The file dialog offers the report's address as the name, in the app folder's Template
        // subfolder.
        QCOMPARE(p.calls.at(0).file.fileName, QStringLiteral("地址1")); // the report's address
        QCOMPARE(p.calls.at(0).file.directory, m_dir.filePath(QStringLiteral("Template")));
        QVERIFY(QFileInfo::exists(file));

        QVERIFY(gui::trigger(&form, "Actn_FileSave"));
        // The edits are stored, then the window moves to the second report.
        child->GoToReport(1);
        // The window is not shown, so its fields are still to be filled: a template saved now
        // is this report's, named after its address.
        p.calls.clear();
        const QString second = m_dir.filePath(QStringLiteral("Template/地址2.Btp"));
        p.fileAnswers << second;
        QVERIFY(gui::trigger(&form, "Actn_RecordSaveAsTemplate"));
        QCOMPARE(p.calls.at(0).file.fileName, QStringLiteral("地址2"));
        const btp::ReportTemplate saved = btp::readFile(second);
        const auto &columns = btp::textColumns();
        // Finds a text in the saved template by its column name, through its index in file order.
        const auto textOf = [&](const char *column) {
            const auto at = std::find_if(columns.begin(), columns.end(), [&](const char *name) {
                return qstrcmp(name, column) == 0;
            });
            return saved.texts.at(size_t(at - columns.begin()));
        };
        QCOMPARE(textOf("Client"), QStringLiteral("委托人2"));
        QCOMPARE(textOf("Address"), QStringLiteral("地址2"));
        // Saving a template from fields not yet filled marks nothing changed.
        QVERIFY(!child->isModified());
        // Read through controls(), they are filled.
        QCOMPARE(child->controls().labedtFileNo->text(), QStringLiteral("R2"));
        QVERIFY(!child->isModified());
        p.calls.clear();
        p.fileAnswers << file;
        // The first template is read into R2: one open dialog, and no message.
        QVERIFY(gui::trigger(&form, "Actn_RecordInstead"));
        QCOMPARE(p.calls.size(), 1); // the open dialog, no message
        QCOMPARE(c.memApprCircs->toPlainText(), QStringLiteral("第一行\n第二行"));
        QCOMPARE(c.labedtClient2->text(),
                 QStringLiteral("委托人1")); // both copies of a mirrored pair
        QCOMPARE(c.cbbStrucStyle->currentText(), QStringLiteral("砖木结构"));
        QCOMPARE(c.calcGrid->item(0, 4)->text(), QStringLiteral("33"));
        // The rows are numbered afresh, starting at 1.
        QCOMPARE(c.calcGrid->item(0, 0)->text(), QStringLiteral("1"));
        QCOMPARE(c.labedtFileNo->text(), QStringLiteral("R2")); // number and dates stay
        QVERIFY(child->isModified());

        // Something that is no template changes nothing.
        QFile other(m_dir.filePath(QStringLiteral("Template/x.Btp")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        // A few bytes that are not a template.
        other.write(QByteArray::fromHex("55ab03000000"));
        other.close();
        c.labedtApprUnit->setText(QStringLiteral("改过"));
        p.calls.clear();
        p.fileAnswers << other.fileName();
        QVERIFY(gui::trigger(&form, "Actn_RecordInstead"));
        QCOMPARE(p.messageTexts(), QStringList{QStringLiteral("文件格式不对...")});
        // The refused file changes nothing in the report.
        QCOMPARE(c.labedtApprUnit->text(), QStringLiteral("改过"));
    }

    // The golden template (every field a text of its own) lands in the entry fields of its
    // columns, both copies of a mirrored pair, and is written back byte for byte.
    void goldenTemplateThroughTheWindow()
    {
        // Each column's one or two entry fields; nullptr marks a column with one field.
        static const char *const controls[][3] = {
            {"Client", "labedtClient1", "labedtClient2"},
            {"LinkMan", "labedtLinkMan", nullptr},
            {"LinkPhone", "labedtLinkPhone1", "labedtLinkPhone2"},
            {"Address", "labedtAddress1", "labedtAddress2"},
            {"PropertyRightMan", "labedtPropertyRightMan1", "labedtPropertyRightMan2"},
            {"BldgPurpose", "cbbBldgPurpose", nullptr},
            {"BuildYear", "labedtBuildYear", nullptr},
            {"StrucStyle", "cbbStrucStyle", nullptr},
            {"BuildAreaHowff", "labedtBuildAreaHowff", nullptr},
            {"BuildAreaTrade", "labedtBuildAreaTrade", nullptr},
            {"BuildAreaGarage", "labedtBuildAreaGarage", nullptr},
            {"BuildAreaFactory", "labedtBuildAreaFactory", nullptr},
            {"BuildAreaOther", "labedtBuildAreaOther", nullptr},
            {"PlaneShape", "cbbPlaneShape", nullptr},
            {"Layers", "labedtLayers", nullptr},
            {"PropertyRightAttr", "cbbPropertyRightAttr", nullptr},
            {"PropertyRightCertificate", "labedtPropertyRightCertificate1",
             "labedtPropertyRightCertificate2"},
            {"Memory", "labedtMemory", nullptr},
            {"ApprPurpose", "labedtApprPurpose1", "labedtApprPurpose2"},
            {"ApprCircs", "memApprCircs", nullptr},
            {"ShatterReason0", "memShatterReason", nullptr},
            {"ApprConclusion", "memApprConclusion", nullptr},
            {"DisposalAdvi", "memDisposalAdvi", nullptr},
            {"Surveyor", "labedtAppraiser1", nullptr},
            {"ApprUnit", "labedtApprUnit", nullptr},
            {"Appraiser", "labedtAppraiser", nullptr},
            {"Assessor", "labedtAssessor", nullptr},
            {"AuthorizedMan", "labedtAuthorizedMan", nullptr},
        };
        // The golden file is read directly and decoded for comparison, apart from the window.
        const QString golden = QFINDTESTDATA("../store/data/golden.Btp");
        QFile goldenFile(golden);
        QVERIFY(goldenFile.open(QIODevice::ReadOnly));
        const QByteArray goldenBytes = goldenFile.readAll();
        const btp::ReportTemplate expected = btp::decode(goldenBytes); // checked field by field

        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        ReportWindow *child = open(form, makeDatabase(QStringLiteral("golden.had"), 1));
        p.fileAnswers << golden;
        QVERIFY(gui::trigger(&form, "Actn_RecordInstead"));
        QCOMPARE(p.messageTexts(), QStringList());
        const auto textOf = [&](const char *name) {
            auto *w = child->findChild<QWidget *>(QString::fromLatin1(name));
            if (auto *edit = qobject_cast<QLineEdit *>(w)) return edit->text();
            if (auto *combo = qobject_cast<QComboBox *>(w)) return combo->currentText();
            if (auto *memo = qobject_cast<QPlainTextEdit *>(w)) return memo->toPlainText();
            return QStringLiteral("<no control %1>").arg(QString::fromLatin1(name));
        };
        for (const auto &row : controls) {
            // The column's index in file order, which equals TextCount when the name is not found.
            const int index =
                int(std::find_if(btp::textColumns().cbegin(), btp::textColumns().cend(),
                                 [&](const char *c) { return qstrcmp(c, row[0]) == 0; }) -
                    btp::textColumns().cbegin());
            QVERIFY2(index < btp::TextCount, row[0]);
            // Every field of a mirrored pair must show the template's text.
            for (int k = 1; k < 3 && row[k]; ++k)
                QVERIFY2(textOf(row[k]) == expected.texts.at(index),
                         qPrintable(QStringLiteral("%1 shows %2")
                                        .arg(QString::fromLatin1(row[k]), textOf(row[k]))));
        }
        const ReportControls &c = child->controls();
        QCOMPARE(c.calcGrid->item(0, 1)->text(), QStringLiteral("地基基础"));
        QCOMPARE(c.calcGrid->item(1, 6)->text(), QStringLiteral("4.3.4-2"));

        const QString written = m_dir.filePath(QStringLiteral("Template/金样.Btp"));
        p.fileAnswers << written;
        QVERIFY(gui::trigger(&form, "Actn_RecordSaveAsTemplate"));
        QCOMPARE(p.messageTexts(), QStringList());
        QFile back(written);
        QVERIFY(back.open(QIODevice::ReadOnly));
        // Written back from the window, the template matches the golden file byte for byte.
        QCOMPARE(back.readAll(), goldenBytes);
    }

    // A template read acts as typing its texts: the report's list entry follows its client,
    // address and owner at once, the sum its areas, and the report is modified.
    void templateActsAsTyping()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        ReportWindow *child = open(form, makeDatabase(QStringLiteral("typed.had"), 2));
        // Indexes in file order: 0 client, 3 address, 4 owner, 8 residential area, 12 other area.
        // The sum is 100 + 20.5 = 120.5.
        btp::ReportTemplate t;
        t.texts[0] = QStringLiteral("新委托人");
        t.texts[3] = QStringLiteral("新地址");
        t.texts[4] = QStringLiteral("新产权人");
        t.texts[8] = QStringLiteral("100");
        t.texts[12] = QStringLiteral("20.5");
        const QString file = m_dir.filePath(QStringLiteral("typed.Btp"));
        btp::writeFile(file, t);
        p.fileAnswers << file;
        QVERIFY(gui::trigger(&form, "Actn_RecordInstead"));
        QCOMPARE(p.messageTexts(), QStringList());
        const ReportListModel *list = child->reportList();
        QCOMPARE(list->index(0, ReportListModel::Client).data().toString(), t.texts[0]);
        QCOMPARE(list->index(0, ReportListModel::Address).data().toString(), t.texts[3]);
        QCOMPARE(list->index(0, ReportListModel::PropertyRightMan).data().toString(), t.texts[4]);
        // The report keeps its number.
        QCOMPARE(list->index(0, ReportListModel::FileNo).data().toString(), QStringLiteral("R1"));
        QVERIFY(child->isModified());
        QCOMPARE(child->controls().labedtSum->text(), QStringLiteral("120.5"));
        QCOMPARE(child->controls().labedtAddress2->text(), t.texts[3]);
    }

    // A template that cannot be saved says why: the field whose text is too long, or what the
    // system said about the folder.
    void templateSaveSaysWhy_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        QTest::newRow("鉴定情况 over 3000 bytes") << "long"
                                                  << "鉴定情况";
        QTest::newRow("folder is a file") << "not a folder"
                                          << "不是文件夹";
        QTest::newRow("read-only folder") << "read-only"
                                          << "没有权限";
    }
    void templateSaveSaysWhy()
    {
        QFETCH(QString, how);
        QFETCH(QString, reason);
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        ReportWindow *child = open(form, makeDatabase(QStringLiteral("why.had"), 1));
        QTemporaryDir out;
        QString chosen = out.filePath(QStringLiteral("模板.Btp"));
        if (how == QLatin1String("long")) {
            // 1501 characters of 房 come to 3002 GBK bytes, over the 3000 allowed.
            child->controls().memApprCircs->setPlainText(QString(1501, QChar(0x623F)));
        } else if (how == QLatin1String("not a folder")) {
            QFile plain(out.filePath(QStringLiteral("普通文件")));
            QVERIFY(plain.open(QIODevice::WriteOnly));
            // A path through a plain file, so the target's folder cannot exist.
            chosen = plain.fileName() + QStringLiteral("/模板.Btp");
        } else {
            if (rerunUnprivileged()) return;
            // A folder the owner may read and enter but not write to.
            QVERIFY(QFile::setPermissions(out.path(), QFile::ReadOwner | QFile::ExeOwner));
            // A process that can still write there, such as one run as root, cannot test the
            // refusal.
            if (QFileInfo(out.path()).isWritable()) {
                QFile::setPermissions(out.path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                QSKIP("root writes through file permissions");
            }
        }
        p.fileAnswers << chosen;
        QVERIFY(gui::trigger(&form, "Actn_RecordSaveAsTemplate"));
        // Write permission is restored so that the temporary folder can be removed.
        QFile::setPermissions(out.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QStringList shown = p.messageTexts();
        QVERIFY2(shown.size() == 1 && shown.first().startsWith(QStringLiteral("保存模板错误!\n")) &&
                     shown.first().contains(reason),
                 qPrintable(shown.join(QStringLiteral(" | "))));
        // No template file is left behind by any refusal.
        QVERIFY(!QFileInfo::exists(chosen));
    }

    // What another program stored in a form this program would not write is shown as it is and
    // left alone by a Save that did not touch it.
    void foreignValuesSurviveASave()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        const QString path = makeDatabase(QStringLiteral("foreign.had"), 1);
        {
            QSqlDatabase db = reportdb::open(path, QStringLiteral("foreign"));
            QSqlQuery q(db);
            // An area with a decimal comma, an area with text, a date from 1600 and a trust date
            // that is no date.
            QVERIFY(q.exec(QStringLiteral(
                "update ProjectTab set BuildAreaHowff='12,5', BuildAreaTrade='约80', "
                "ApprDate='1600-01-02 00:00:00', TrustDate='昨天'")));
        }
        reportdb::close(QStringLiteral("foreign"));
        ReportWindow *child = open(form, path);
        const ReportControls &c = child->controls();
        QCOMPARE(c.labedtBuildAreaHowff->text(), QStringLiteral("12,5"));
        QCOMPARE(c.labedtBuildAreaTrade->text(), QStringLiteral("约80"));
        // A stored area that is no number keeps its text and carries a tooltip.
        QVERIFY(!c.labedtBuildAreaHowff->toolTip().isEmpty());
        QCOMPARE(c.dtpickApprDate->date(), QDate(1600, 1, 2));
        c.labedtClient1->setText(QStringLiteral("只改委托人"));
        QVERIFY(gui::trigger(&form, "Actn_FileSave"));
        QVERIFY(p.calls.isEmpty());
        QCOMPARE(queryValue(
                     path, QStringLiteral(
                               "select BuildAreaHowff || '|' || BuildAreaTrade || '|' || TrustDate "
                               "|| '|' || ApprDate from ProjectTab"))
                     .toString(),
                 QStringLiteral("12,5|约80|昨天|1600-01-02 00:00:00"));
        // The save stored only the client and left the foreign values as they were.
        QCOMPARE(queryValue(path, QStringLiteral("select Client from ProjectTab")).toString(),
                 QStringLiteral("只改委托人"));
        // Edited, the area must be a number like any other.
        c.labedtBuildAreaHowff->setText(QStringLiteral("12,6"));
        QVERIFY(gui::trigger(&form, "Actn_FileSave"));
        QCOMPARE(p.calls.size(), 1);
        QVERIFY(p.calls.first().text.contains(QStringLiteral("住宅")));
    }

    void windowWithoutDatabaseSaysSo()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        // A file that exists but is no database.
        const QString path = m_dir.filePath(QStringLiteral("text.had"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a database\n");
        f.close();
        ReportWindow *child = open(form, path);
        // The window opens without a database, shows a notice with the path in place of its pages,
        // and gives one message.
        QVERIFY(!child->isBound());
        QCOMPARE(p.calls.size(), 1); // the open error
        QVERIFY(child->controls().NotOpen->isVisibleTo(child));
        QVERIFY(!child->controls().pageStack->isVisibleTo(child));
        QVERIFY(child->controls().NotOpen->text().contains(QDir::toNativeSeparators(path)));
        p.calls.clear();
        // Every record command then answers with its own message instead of acting.
        QVERIFY(gui::trigger(&form, "Actn_RecordNext"));
        QVERIFY(gui::trigger(&form, "Actn_RecordFirst"));
        QVERIFY(gui::trigger(&form, "Actn_RecordDelete"));
        QVERIFY(gui::trigger(&form, "Actn_RecordAppend"));
        QVERIFY(gui::trigger(&form, "actnRecordCalcu"));
        QCOMPARE(
            p.messageTexts(),
            (QStringList{QStringLiteral("数据表已空，不能移动记录"),
                         QStringLiteral("数据表已空，不能移动记录"),
                         QStringLiteral("数据表已空，不能删除!"),
                         QStringLiteral("数据库没有打开，不能增加鉴定报告。"),
                         QStringLiteral("数据库没有打开，没有可以计算危险性等级的鉴定报告。")}));
        QCOMPARE(child->controls().gradeResult->toPlainText(), QString());
    }

    // At a scale factor of 2 a 1366 x 768 screen leaves about 680 x 380 for the window: it must
    // shrink to that (its pages scroll) rather than hide its tabs below the screen's edge.
    void reportWindowFitsSmallScreens()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        ReportWindow *child = open(form, makeDatabase(QStringLiteral("small.had"), 1));
        // The smallest size the window's layout asks for.
        const QSize least = child->minimumSizeHint();
        QVERIFY2(least.width() <= 680 && least.height() <= 380,
                 qPrintable(QStringLiteral("%1 x %2").arg(least.width()).arg(least.height())));
    }

    void recordInsertStoresTheTableAndReloadsTheForm()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        const QString path = makeDatabase(QStringLiteral("insert.had"), 1);
        ReportWindow *child = open(form, path);
        child->controls().calcGrid->item(0, 4)->setText(QStringLiteral("99"));
        // The client edit is not stored: inserting stores the table and reloads the form from the
        // file.
        child->controls().labedtClient1->setText(QStringLiteral("不存的改动"));
        QVERIFY(child->isModified());
        QVERIFY(gui::trigger(&form, "Actn_RecordInsert"));
        QCOMPARE(queryValue(
                     path, QStringLiteral("select ComponentTotal from CalcuData where FileNo='R1'"))
                     .toString(),
                 QStringLiteral("99"));
        // The reload brings back the stored client, and no report is added.
        QCOMPARE(child->controls().labedtClient1->text(), QStringLiteral("委托人1"));
        QCOMPARE(queryValue(path, QStringLiteral("select count(*) from ProjectTab")).toInt(), 1);
        QVERIFY(p.calls.isEmpty());
    }

    void enterInTheGridMovesToTheNextCell()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        ReportWindow *child = open(form, makeDatabase(QStringLiteral("gridkeys.had"), 1));
        // The view that shows the calculation grid.
        QVERIFY(gui::trigger(&form, "actnView1"));
        QTableWidget *grid = child->controls().calcGrid;
        grid->setFocus();
        QTRY_VERIFY(grid->hasFocus());
        grid->setCurrentCell(0, 2);
        // Return moves to the next column in the same row.
        QTest::keyClick(grid, Qt::Key_Return);
        QCOMPARE(grid->currentColumn(), 3);
        QVERIFY(grid->hasFocus());
        // A click on the add button adds a row; Enter goes on through it.
        QTest::mouseClick(child->controls().btnDangerGradeAdd, Qt::LeftButton);
        QCOMPARE(grid->rowCount(), 2);
        grid->setCurrentCell(0, 6);
        // Enter in the last column moves to the next row.
        QTest::keyClick(grid, Qt::Key_Enter);
        QCOMPARE(grid->currentRow(), 1);
    }

    void autoOpenAtStart_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("opened"); // window caption, empty = none
        // Each row gives a config file's bytes and the caption of the window expected at start; an
        // empty caption means no window. With the option off, or with no config file, the default
        // database in Data opens.
        QTest::newRow("last closed")
            << QByteArray("[Commond]\r\nAutoOpenItem=1\r\nOpenFileName=%LAST%\r\n") << "last";
        QTest::newRow("option off opens default")
            << QByteArray("[Commond]\r\nAutoOpenItem=0\r\nOpenFileName=%LAST%\r\n")
            << "2004年房屋安全鉴定报告";
        QTest::newRow("deleted file")
            << QByteArray("[Commond]\r\nAutoOpenItem=1\r\nOpenFileName=%DIR%/gone.had\r\n") << "";
        QTest::newRow("empty value")
            << QByteArray("[Commond]\r\nAutoOpenItem=1\r\nOpenFileName=\r\n") << "";
        QTest::newRow("no config opens default") << QByteArray() << "2004年房屋安全鉴定报告";
    }
    void autoOpenAtStart()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, opened);
        ScriptedPrompter p;
        QTemporaryDir app;
        QDir().mkpath(app.filePath(QStringLiteral("Data")));
        const QString last = makeDatabase(QStringLiteral("last.had"), 1);
        // The default database that the app opens from its Data subfolder.
        QFile::copy(last, app.filePath(QStringLiteral("Data/2004年房屋安全鉴定报告.had")));
        if (!ini.isNull()) {
            QFile f(app.filePath(QStringLiteral("config.ini")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The placeholders become the path of the last-closed file and the app folder.
            f.write(ini.replace("%LAST%", last.toUtf8()).replace("%DIR%", app.path().toUtf8()));
        }
        MainWindow form(app.path());
        form.show();
        const auto windows = form.mdiArea()->subWindowList();
        // A window opens only where a caption is expected, and no message is shown.
        QCOMPARE(windows.isEmpty(), opened.isEmpty());
        if (!opened.isEmpty()) QCOMPARE(windows.first()->windowTitle(), opened);
        QVERIFY(p.calls.isEmpty());
    }
};

QTEST_MAIN(TestChildWin)
#include "tst_childwin.moc"
