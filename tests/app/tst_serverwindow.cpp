#include "AppState.h"
#include "Dataset.h"
#include "FixedClock.h"
#include "GuiDriver.h"
#include "MainWindow.h"
#include "PageSettings.h"
#include "PhotoPage.h"
#include "ProcessState.h"
#include "ReportBinding.h"
#include "ReportControls.h"
#include "ReportDatabase.h"
#include "ReportHistoryDialog.h"
#include "ReportListModel.h"
#include "ReportRegister.h"
#include "ReportServer.h"
#include "ReportStatistics.h"
#include "ReportWindow.h"
#include "ScriptedPrompter.h"
#include "ServerConnectDialog.h"
#include "ServerDatabase.h"
#include "Sql.h"
#include "StatisticsWindow.h"
#include "TcpRelay.h"
#include "TestCluster.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <future>
#include <thread>

// Report windows on a year of the office's database server, and the dialog that opens them,
// against the private cluster the test command starts (its socket folder in
// LUMAREL_TEST_PGHOST).
namespace {

// Every command that stores or deletes a report: none may be on for a user who may only read.
const char *const WriteCommands[] = {"Actn_FileSave", "Actn_RecordAppend", "Actn_RecordInsert",
                                     "Actn_RecordDelete", "Actn_RecordInstead"};

constexpr int Year = 2004;
constexpr int OtherYear = 2006;
const char *const TestDatabase = "lumarel_serverwindow";

serverdb::Address serverAddress(const QString &database = QLatin1String(TestDatabase))
{
    serverdb::Address a;
    a.host = qEnvironmentVariable("LUMAREL_TEST_PGHOST");
    a.database = database;
    a.user = QStringLiteral("postgres");
    return a;
}

serverdb::Address userAddress(const char *user)
{
    serverdb::Address a = serverAddress();
    a.user = QLatin1String(user);
    return a;
}

QString entryText(const ReportWindow *child, int row, ReportListModel::Column column)
{
    const ReportListModel *list = child->reportList();
    return list->data(list->index(row, column), Qt::DisplayRole).toString();
}

} // namespace

class TestServerWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<FixedClock> m_clock;
    sql::Connection m_admin;
    bool m_made = false;

    QVariant valueIn(const QString &statement)
    {
        QSqlQuery q = sql::exec(m_admin.database(), statement);
        return q.next() ? q.value(0) : QVariant();
    }

    // A fresh database with two years; the first holds R1 and R2.
    void makeServer()
    {
        // Another appraiser's process works on the year as the first process left it.
        if (!qEnvironmentVariableIsEmpty("LUMAREL_TEST_OTHER_APPRAISER")) return;
        if (!m_made) {
            recreateTestDatabase(serverAddress(QStringLiteral("postgres")),
                                 QLatin1String(TestDatabase));
            m_admin = serverdb::connect(serverAddress(), QStringLiteral("admin"));
            serverdb::initYear(m_admin.database(), Year);
            serverdb::initYear(m_admin.database(), OtherYear);
            makeLoginRole(m_admin.database(), "viewer1", serverdb::ViewerRole);
            makeLoginRole(m_admin.database(), "appraiser1", serverdb::AppraiserRole);
            makeLoginRole(m_admin.database(), "appraiser2", serverdb::AppraiserRole);
            sql::execUnprepared(
                m_admin.database(),
                QStringLiteral("set search_path to %1").arg(serverdb::schemaName(Year)));
            m_made = true;
        }
        if (!m_admin.isValid()) { // a test that stopped the server ended early
            m_admin = serverdb::connect(serverAddress(), QStringLiteral("admin"));
            sql::execUnprepared(
                m_admin.database(),
                QStringLiteral("set search_path to %1").arg(serverdb::schemaName(Year)));
        }
        sql::execUnprepared(
            m_admin.database(),
            QStringLiteral("truncate projecttab, calcudata, reportgrading, audit, "
                           "y2006.projecttab, y2006.calcudata, y2006.audit cascade"));
        ReportServer source(serverAddress(), Year);
        Dataset &reports = source.reports();
        reports.open();
        for (const char *number : {"R1", "R2"}) {
            reports.append();
            reports.setText(QStringLiteral("FileNo"), QString::fromLatin1(number));
            reports.setText(QStringLiteral("Address"),
                            QStringLiteral("地址") + QString::fromLatin1(number));
            reports.setText(QStringLiteral("ApprDate"), QStringLiteral("2004-06-01"));
            source.store({});
        }
    }

    // Another appraiser: a connection of its own stores a new address for the report.
    void storeElsewhere(const QString &number, const QString &address)
    {
        ReportServer other(serverAddress(), Year);
        Dataset &reports = other.reports();
        reports.open();
        const int at = int(reports.rowIds().indexOf(
            valueIn(QStringLiteral("select rowid from projecttab where fileno = '%1'").arg(number))
                .toLongLong()));
        if (at > 0) reports.moveTo(at);
        const calcudata::CalcuRows rows = other.loadCalcuRows();
        reports.setText(QStringLiteral("Address"), address);
        other.store(rows);
    }

    // `count` more reports of the year, numbered prefix1.., each with an address and a date.
    void addReports(const QString &prefix, int count)
    {
        sql::execUnprepared(m_admin.database(),
                            QStringLiteral("insert into projecttab (fileno, address, apprdate) "
                                           "select '%1' || n, '地址' || n, '2004-07-01' from "
                                           "generate_series(1, %2) n")
                                .arg(prefix)
                                .arg(count));
    }

    // An empty folder of the test's own.
    QString emptyFolder(const QString &name) const
    {
        const QString folder = m_dir.filePath(name);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        return folder;
    }

    ServerConnectDialog *openDialog(MainWindow &form, const char *command = "actnFileConnectServer")
    {
        if (!gui::trigger(&form, command)) return nullptr;
        return form.findChild<ServerConnectDialog *>();
    }

    static void fillIn(ServerConnectDialog *dialog)
    {
        QTest::keyClicks(dialog->host, qEnvironmentVariable("LUMAREL_TEST_PGHOST"));
        QTest::keyClicks(dialog->database, QLatin1String(TestDatabase));
        QTest::keyClicks(dialog->user, QStringLiteral("postgres"));
    }

private slots:
    void init()
    {
        resetProcessState();
        m_clock = std::make_unique<FixedClock>(QDateTime(QDate(2024, 5, 7), QTime(8, 0)));
        QFile::remove(m_dir.filePath(QStringLiteral("config.ini")));
        // Skipped here, in init(), the test function is skipped too (a skip in a helper would
        // only leave the helper, and the test would go on to connect to no server).
        if (qEnvironmentVariableIsEmpty("LUMAREL_TEST_PGHOST"))
            QSKIP("LUMAREL_TEST_PGHOST is not set: no test server (scripts/test.sh starts one)");
        makeServer();
    }
    void cleanup() { m_clock.reset(); }

    // A year opens like a file, stores an edit, and a second window storing the same report
    // meets the conflict message with its edits kept.
    void storesAndMeetsTheConflictWithEditsKept()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        ReportWindow *first = form.OpenServerWindow(serverAddress(), Year);
        ReportWindow *second = form.OpenServerWindow(serverAddress(), Year);
        QVERIFY(first->isBound() && second->isBound());
        QVERIFY(!first->isOnFile());
        QCOMPARE(form.mdiArea()->subWindowList().first()->windowTitle(),
                 QStringLiteral("鉴定库@本机/2004"));
        QCOMPARE(first->reportList()->rowCount(), 2);
        QCOMPARE(entryText(first, 1, ReportListModel::Address), QStringLiteral("地址R2"));
        QCOMPARE(first->controls().labedtFileNo->text(), QStringLiteral("R1"));

        second->controls().labedtClient1->setText(QStringLiteral("第二位的委托人"));
        QVERIFY(second->isModified());
        first->controls().labedtClient1->setText(QStringLiteral("第一位的委托人"));
        QVERIFY(first->save());
        QVERIFY(!first->isModified());
        QCOMPARE(
            valueIn(QStringLiteral("select client from projecttab where fileno = 'R1'")).toString(),
            QStringLiteral("第一位的委托人"));
        QVERIFY(p.calls.isEmpty());

        // Keep the edits: nothing is written, the window still holds them.
        p.answers << Prompter::No;
        QVERIFY(!second->save());
        QCOMPARE(p.calls.size(), 1);
        QVERIFY2(p.calls.first().text.contains(QStringLiteral("重新载入")),
                 qPrintable(p.calls.first().text));
        QVERIFY(second->isModified());
        QCOMPARE(second->controls().labedtClient1->text(), QStringLiteral("第二位的委托人"));
        QCOMPARE(
            valueIn(QStringLiteral("select client from projecttab where fileno = 'R1'")).toString(),
            QStringLiteral("第一位的委托人"));
        // Reload: the window shows what the other stored.
        p.answers << Prompter::Yes;
        second->save();
        QVERIFY(!second->isModified());
        QCOMPARE(second->controls().labedtClient1->text(), QStringLiteral("第一位的委托人"));
    }

    // Two appraisers append a report each at the same time and store them: both are stored,
    // each with its own table, and nobody is asked about a conflict.
    void twoAppraisersAppendAtOnce()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        ReportWindow *a = form.OpenServerWindow(userAddress("appraiser1"), Year);
        ReportWindow *b = form.OpenServerWindow(userAddress("appraiser2"), Year);
        a->RecordAppend();
        b->RecordAppend();
        a->controls().labedtFileNo->setText(QStringLiteral("A-1"));
        b->controls().labedtFileNo->setText(QStringLiteral("B-1"));
        a->controls().calcGrid->item(0, 2)->setText(QStringLiteral("柱"));
        b->controls().calcGrid->item(0, 2)->setText(QStringLiteral("梁"));
        QVERIFY(a->save());
        QVERIFY(b->save());
        QVERIFY(p.calls.isEmpty());
        const QString rowsOf = QStringLiteral(
            "select string_agg(c.componentname, ',') from calcudata c join projecttab p on "
            "p.rowid = c.report_id where p.fileno = '%1' and c.componentname <> ''");
        QCOMPARE(valueIn(rowsOf.arg(QStringLiteral("A-1"))).toString(), QStringLiteral("柱"));
        QCOMPARE(valueIn(rowsOf.arg(QStringLiteral("B-1"))).toString(), QStringLiteral("梁"));
        QCOMPARE(valueIn(QStringLiteral("select string_agg(distinct changed_by, ',') from audit "
                                        "where row_id in (select rowid from projecttab where "
                                        "fileno in ('A-1', 'B-1'))"))
                     .toString(),
                 QStringLiteral("appraiser1,appraiser2"));

        // The same with the other appraiser in a program process of its own, appending while
        // this window holds a new report of its own.
        a->RecordAppend();
        QProcess other;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUMAREL_TEST_OTHER_APPRAISER"), QStringLiteral("1"));
        other.setProcessEnvironment(env);
        other.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("anotherAppraiserAppends")});
        QVERIFY(other.waitForFinished(60000));
        QVERIFY2(other.exitCode() == 0, other.readAllStandardOutput().constData());
        a->controls().labedtFileNo->setText(QStringLiteral("A-2"));
        a->controls().calcGrid->item(0, 2)->setText(QStringLiteral("墙"));
        QVERIFY(a->save());
        QVERIFY(p.calls.isEmpty());
        QCOMPARE(valueIn(rowsOf.arg(QStringLiteral("A-2"))).toString(), QStringLiteral("墙"));
        QCOMPARE(valueIn(rowsOf.arg(QStringLiteral("B-2"))).toString(), QStringLiteral("板"));
    }

    // The other appraiser's program process of twoAppraisersAppendAtOnce.
    void anotherAppraiserAppends()
    {
        if (qEnvironmentVariableIsEmpty("LUMAREL_TEST_OTHER_APPRAISER"))
            QSKIP("run by twoAppraisersAppendAtOnce as a process of its own");
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        ReportWindow *b = form.OpenServerWindow(userAddress("appraiser2"), Year);
        b->RecordAppend();
        b->controls().labedtFileNo->setText(QStringLiteral("B-2"));
        b->controls().calcGrid->item(0, 2)->setText(QStringLiteral("板"));
        QVERIFY(b->save());
        QVERIFY(p.calls.isEmpty());
    }

    // Two appraisers, each in a program of their own, on the photos of one report: what one
    // stores appears on the other's photo page; edits that meet another's store are asked
    // about and kept until the user gives them up.
    void twoAppraisersShareAReportsPhotos()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        ReportWindow *a = form.OpenServerWindow(userAddress("appraiser1"), Year);
        a->showPage(3);
        PhotoPage &page = *a->controls().photoPage;
        QVERIFY(page.photos().isEmpty());
        const auto other = [](const char *step) {
            QProcess process;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("LUMAREL_TEST_OTHER_APPRAISER"), QString::fromLatin1(step));
            process.setProcessEnvironment(env);
            process.start(QCoreApplication::applicationFilePath(),
                          {QStringLiteral("anotherAppraiserEditsPhotos")});
            return process.waitForFinished(60000) && process.exitCode() == 0;
        };
        QVERIFY(other("add"));
        QTRY_COMPARE(page.photos().size(), 2);
        QCOMPARE(page.photos().at(1).caption, QStringLiteral("第二张"));

        // Edits of one's own meet the other's removal: asked, kept, then given up.
        QSignalSpy added(&page, &PhotoPage::addingFinished);
        const QString mine = m_dir.filePath(QStringLiteral("我的.jpg"));
        QImage(320, 240, QImage::Format_RGB32).save(mine, "JPG");
        page.addFiles({mine});
        QVERIFY(added.wait(20000));
        QVERIFY(a->isModified());
        QVERIFY(other("remove"));
        p.answers << Prompter::No;
        QVERIFY(!a->save());
        QVERIFY(p.messageTexts().constLast().contains(QStringLiteral("重新载入")));
        QCOMPARE(page.photos().size(), 3);
        QVERIFY(a->isModified());
        p.answers << Prompter::Yes;
        a->save();
        QVERIFY(!a->isModified());
        QCOMPARE(page.photos().size(), 1);
        QCOMPARE(valueIn(QStringLiteral("select count(*) from reportphoto")).toInt(), 1);
    }

    // The other appraiser's program process of twoAppraisersShareAReportsPhotos.
    void anotherAppraiserEditsPhotos()
    {
        const QString step = qEnvironmentVariable("LUMAREL_TEST_OTHER_APPRAISER");
        if (step != QLatin1String("add") && step != QLatin1String("remove"))
            QSKIP("run by twoAppraisersShareAReportsPhotos as a process of its own");
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        ReportWindow *b = form.OpenServerWindow(userAddress("appraiser2"), Year);
        b->showPage(3);
        PhotoPage &page = *b->controls().photoPage;
        if (step == QLatin1String("add")) {
            QStringList files;
            for (const char *name : {"第一张", "第二张"}) {
                files << m_dir.filePath(QString::fromUtf8(name) + QStringLiteral(".jpg"));
                QImage(400, 300, QImage::Format_RGB32).save(files.constLast(), "JPG");
            }
            QSignalSpy added(&page, &PhotoPage::addingFinished);
            page.addFiles(files);
            QVERIFY(added.wait(20000));
        } else {
            p.answers << Prompter::Yes;
            page.removePhoto(0);
        }
        QVERIFY(b->save());
        QVERIFY(p.messageTexts().size() <= 1);
    }

    // Looking at the pages, the table included, stores nothing: the row's version and the
    // audit stay as they were, and moving on asks nothing.
    void viewingPagesStoresNothing()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        ReportWindow *child = form.OpenServerWindow(serverAddress(), Year);
        child->showPage(1);
        QTableWidget *grid = child->controls().calcGrid;
        grid->setFocus();
        QTRY_VERIFY(grid->hasFocus());
        grid->item(0, 2)->setText(QStringLiteral("柱"));
        QVERIFY(child->isModified());
        QVERIFY(child->save());
        const QString state =
            QStringLiteral("select (select row_version from projecttab where fileno = 'R1') || "
                           "'/' || (select count(*) from audit)");
        const QString stored = valueIn(state).toString();
        for (int round = 0; round < 2; ++round) {
            child->showPage(0);
            child->showPage(1);
            grid->setFocus();
            QTRY_VERIFY(grid->hasFocus());
            child->showPage(2);
            QVERIFY(!child->isModified());
            child->GoToReport(1);
            child->GoToReport(0);
        }
        QCOMPARE(valueIn(state).toString(), stored);
        QVERIFY(p.calls.isEmpty());
    }

    // Another user stored the report the user was typing on: the delete meets the conflict,
    // and after the reload nothing is deleted: the user sees what is stored and may delete it
    // then. The question names who stored and when.
    void deleteAfterReloadDeletesNothingUnseen()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        ReportWindow *child = form.OpenServerWindow(userAddress("appraiser1"), Year);
        child->controls().labedtClient1->setText(QStringLiteral("我的修改"));
        storeElsewhere(QStringLiteral("R1"), QStringLiteral("别人存的地址"));
        p.answers << Prompter::Yes; // reload
        child->RecordDelete();
        QCOMPARE(p.calls.size(), 1);
        QVERIFY2(p.calls.first().text.contains(QStringLiteral("postgres 在 ")) &&
                     p.calls.first().text.contains(QStringLiteral("保存了这份报告")),
                 qPrintable(p.calls.first().text));
        QCOMPARE(valueIn(QStringLiteral("select count(*) from projecttab")).toInt(), 2);
        QCOMPARE(child->controls().labedtAddress1->text(), QStringLiteral("别人存的地址"));
        QVERIFY(!child->isModified());
        // Seen, it can be deleted.
        p.clear();
        child->RecordDelete();
        QVERIFY(p.calls.isEmpty());
        QCOMPARE(
            valueIn(QStringLiteral("select count(*) from projecttab where fileno = 'R1'")).toInt(),
            0);
    }

    // Another user's change not yet committed: the delete waits for it, then meets the conflict
    // question with who changed the report, and the row stays.
    void deleteWaitsForAnUncommittedChange()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        ReportWindow *child = form.OpenServerWindow(userAddress("appraiser1"), Year);
        std::promise<void> updated;
        std::atomic_bool deleted{false};
        std::thread other([&] {
            const sql::Connection c =
                serverdb::connect(userAddress("appraiser2"), QStringLiteral("other"));
            serverdb::useYear(c.database(), Year);
            sql::execUnprepared(c.database(), QStringLiteral("begin"));
            sql::execUnprepared(c.database(), QStringLiteral("update projecttab set client = "
                                                             "'别人的' where fileno = 'R1'"));
            updated.set_value();
            // Committed once the window's delete waits for the row.
            for (int i = 0; i < 2000 && !deleted; ++i) {
                QSqlQuery waiting =
                    sql::exec(c.database(), QStringLiteral("select count(*) from pg_locks "
                                                           "where not granted"));
                if (waiting.next() && waiting.value(0).toInt() > 0) break;
                std::this_thread::yield();
            }
            sql::execUnprepared(c.database(), QStringLiteral("commit"));
        });
        updated.get_future().wait();
        p.answers << Prompter::No; // keep what is shown
        child->RecordDelete();
        deleted = true;
        other.join();
        QCOMPARE(p.calls.size(), 1);
        QVERIFY2(p.calls.first().text.contains(QStringLiteral("appraiser2 在")) &&
                     p.calls.first().text.contains(QStringLiteral("没有删除任何内容")),
                 qPrintable(p.calls.first().text));
        QCOMPARE(
            valueIn(QStringLiteral("select client from projecttab where fileno = 'R1'")).toString(),
            QStringLiteral("别人的"));
    }

    // A viewer's window takes no input: its fields and table are read-only and the commands
    // that would store are off, so nothing is typed that could not be stored.
    void aViewerCannotType()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        ReportWindow *child = form.OpenServerWindow(userAddress("viewer1"), Year);
        QVERIFY(child->isReadOnly());
        QLineEdit *client = child->controls().labedtClient1;
        QTest::keyClicks(client, QStringLiteral("abc"));
        QCOMPARE(client->text(), QString());
        child->showPage(2);
        QTest::keyClicks(child->controls().labedtFileNo, QStringLiteral("9"));
        QCOMPARE(child->controls().labedtFileNo->text(), QStringLiteral("R1"));
        child->showPage(1);
        QTableWidget *grid = child->controls().calcGrid;
        grid->setFocus();
        grid->setCurrentCell(0, 2);
        QTest::keyClicks(grid, QStringLiteral("x"));
        QVERIFY(!grid->isPersistentEditorOpen(grid->currentItem()));
        QCOMPARE(grid->item(0, 2)->text(), QString());
        QVERIFY(!child->findChild<QAction *>(QStringLiteral("actnDangerGradeAdd"))->isEnabled());
        // Every command that would write is off.
        for (const char *command : WriteCommands) {
            const auto *a = form.findChild<QAction *>(QLatin1String(command));
            QVERIFY2(a && !a->isEnabled(), command);
        }
        // Looking at the grade or printing by other page settings marks nothing to store.
        QVERIFY(gui::trigger(&form, "actnRecordCalcu"));
        QCOMPARE(p.calls.size(), 1); // the grade is told
        p.clear();
        PageSettings wider = child->pageSettings();
        wider.LeftMargin += 1;
        QVERIFY(child->setPageSettings(wider));
        QVERIFY(!child->isModified());
        QVERIFY(!gui::trigger(&form, "Actn_RecordAppend"));
        QVERIFY(!child->isModified());
        QVERIFY(gui::trigger(&form, "Actn_RecordNext"));
        QCOMPARE(child->controls().labedtFileNo->text(), QStringLiteral("R2"));
        QVERIFY(p.calls.isEmpty());
    }

    // A report's table is counted with the report wherever its number goes: given another
    // report's number by a move (which stores the row alone), each is graded by its own table.
    void theRegisterGradesEachReportByItsOwnTable()
    {
        ReportServer source(serverAddress(), Year);
        source.reports().open();
        calcudata::CalcuRows rows;
        for (const auto &r : {std::array<const char *, 5>{"地基基础", "基础", "", "10", "0"},
                              std::array<const char *, 5>{"承重结构", "柱", "", "20", "3"},
                              std::array<const char *, 5>{"承重结构", "墙段", "", "40", "2"},
                              std::array<const char *, 5>{"承重结构", "板", "", "50", "5"},
                              std::array<const char *, 5>{"围护结构", "围护构件", "", "30", "6"}}) {
            calcudata::CalcuRow row;
            for (int c = 0; c < 5; ++c)
                row[c + 1] = QString::fromUtf8(r[std::size_t(c)]);
            rows << row;
        }
        calcudata::renumberCalcuRows(rows);
        source.loadCalcuRows();
        source.store(rows); // R1
        source.reports().setText(QStringLiteral("FileNo"), QStringLiteral("R2"));
        source.reports().post();
        const QVector<stats::RegisterLine> lines =
            stats::registerLines(source.database(), stats::Scope());
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0).fileNo, QStringLiteral("R2"));
        QCOMPARE(lines.at(0).grade, QStringLiteral("B级"));
        QCOMPARE(lines.at(1).fileNo, QStringLiteral("R2"));
        QCOMPARE(lines.at(1).grade, QStringLiteral("未评定"));
    }

    // Who has a report open with edits shows in the others' lists and status bars, and is gone
    // when that user stores, reloads or is disconnected. Nothing is locked.
    void showsWhoIsEditingAReport()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        ReportWindow *a = form.OpenServerWindow(userAddress("appraiser1"), Year);
        ReportWindow *b = form.OpenServerWindow(userAddress("appraiser2"), Year);
        const QString editing = QStringLiteral("R1（appraiser1 正在编辑）");
        a->controls().labedtClient1->setText(QStringLiteral("甲在改"));
        QTRY_COMPARE(entryText(b, 0, ReportListModel::FileNo), editing);
        QCOMPARE(b->shownReportEditor(), QStringLiteral("appraiser1"));
        QVERIFY(form.statusBar()->currentMessage().contains(QStringLiteral("appraiser1 正在编辑")));
        QCOMPARE(entryText(a, 0, ReportListModel::FileNo), QStringLiteral("R1")); // not itself
        QVERIFY(a->save());
        QTRY_COMPARE(entryText(b, 0, ReportListModel::FileNo), QStringLiteral("R1"));
        QCOMPARE(b->shownReportEditor(), QString());

        // A window opened later hears of it too; a lost connection ends it.
        a->controls().labedtClient1->setText(QStringLiteral("甲又在改"));
        QTRY_COMPARE(entryText(b, 0, ReportListModel::FileNo), editing);
        ReportWindow *c = form.OpenServerWindow(userAddress("appraiser2"), Year);
        QTRY_COMPARE(entryText(c, 0, ReportListModel::FileNo), editing);
        sql::execUnprepared(m_admin.database(),
                            QStringLiteral("select pg_terminate_backend(pid) from "
                                           "pg_stat_activity where usename = 'appraiser1' and "
                                           "datname = current_database()"));
        QTRY_COMPARE_WITH_TIMEOUT(entryText(b, 0, ReportListModel::FileNo), QStringLiteral("R1"),
                                  10000);
        QTRY_COMPARE_WITH_TIMEOUT(entryText(c, 0, ReportListModel::FileNo), QStringLiteral("R1"),
                                  10000);
        QVERIFY(p.calls.isEmpty());
        p.answers << Prompter::No << Prompter::No; // closing: the edits are given up
    }

    // Auto-save stores a modified report as Save does; a conflict is told once in the status
    // bar, never by a dialog over the user's typing, and the edits stay.
    void autoSaveStoresOrTellsWhyNot()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        ReportWindow *child = form.OpenServerWindow(userAddress("appraiser1"), Year);
        QVERIFY(child->findChild<QTimer *>(QStringLiteral("timerAutoSave"))->isActive());
        QSignalSpy said(child, &ReportWindow::statusMessage);
        QVERIFY(!child->autoSave()); // nothing to store
        child->controls().labedtClient1->setText(QStringLiteral("自动保存的委托人"));
        QVERIFY(child->autoSave());
        QVERIFY(!child->isModified());
        QCOMPARE(
            valueIn(QStringLiteral("select client from projecttab where fileno = 'R1'")).toString(),
            QStringLiteral("自动保存的委托人"));
        QCOMPARE(said.size(), 1);
        QVERIFY(said.last().first().toString().contains(QStringLiteral("已自动保存")));

        child->controls().labedtClient1->setText(QStringLiteral("还在打字"));
        storeElsewhere(QStringLiteral("R1"), QStringLiteral("别人的地址"));
        said.clear();
        QVERIFY(!child->autoSave());
        QVERIFY(!child->autoSave());
        QCOMPARE(said.size(), 1); // told once
        QVERIFY2(said.first().first().toString().contains(QStringLiteral("自动保存没有进行")) &&
                     said.first().first().toString().contains(QStringLiteral("postgres 在")),
                 qPrintable(said.first().first().toString()));
        QVERIFY(child->isModified());
        QCOMPARE(child->controls().labedtClient1->text(), QStringLiteral("还在打字"));
        QVERIFY(p.calls.isEmpty());
        p.answers << Prompter::No; // closing: the edits are given up
    }

    // The record commands, the query, statistics, the register, batch PDFs and Save As work
    // on the year.
    void commandsWorkOnTheYear()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        ReportWindow *child = form.OpenServerWindow(serverAddress(), Year);
        QVERIFY(gui::trigger(&form, "Actn_RecordLast"));
        QCOMPARE(child->controls().labedtFileNo->text(), QStringLiteral("R2"));
        QVERIFY(gui::trigger(&form, "Actn_RecordAppend"));
        QCOMPARE(valueIn(QStringLiteral("select count(*) from projecttab")).toInt(), 3);
        QCOMPARE(child->reportList()->rowCount(), 3);
        QVERIFY(gui::trigger(&form, "Actn_RecordDelete"));
        QCOMPARE(valueIn(QStringLiteral("select count(*) from projecttab")).toInt(), 2);
        QCOMPARE(child->reportList()->rowCount(), 2);

        child->runQuery(QDate(2004, 1, 1), QDate(2004, 12, 31), 1, QStringLiteral("R2"));
        QCOMPARE(child->reportList()->rowCount(), 1);
        QCOMPARE(child->controls().labedtFileNo->text(), QStringLiteral("R2"));
        child->showAllReports();
        QCOMPARE(child->reportList()->rowCount(), 2);
        QVERIFY(p.calls.isEmpty());

        // Statistics and the register count what the window's query shows.
        child->runQuery(QDate(2004, 1, 1), QDate(2004, 12, 31), 0, QStringLiteral("R2"));
        QVERIFY(gui::trigger(&form, "actnRecordStatistics"));
        auto *statistics = form.findChild<StatisticsWindow *>();
        QVERIFY(statistics);
        QCOMPARE(statistics->windowTitle(),
                 QStringLiteral("统计分析 - 鉴定库@本机/2004（查询结果）"));
        QSignalSpy shown(statistics, &StatisticsWindow::figuresShown);
        QVERIFY(shown.wait(20000));
        QVERIFY(statistics->figures());
        QCOMPARE(statistics->figures()->reports, 1);
        QCOMPARE(statistics->figures()->firstDate, QDate(2004, 6, 1));
        statistics->close();
        QVERIFY(gui::trigger(&form, "actnRecordRegister"));
        auto *book = form.findChild<RegisterWindow *>();
        QVERIFY(book);
        QCOMPARE(book->windowTitle(), QStringLiteral("鉴定报告登记簿 - 鉴定库@本机/2004"));
        QCOMPARE(book->lines().size(), 1);
        QCOMPARE(book->lines().first().fileNo, QStringLiteral("R2"));
        QCOMPARE(book->lines().first().grade, QStringLiteral("未评定"));
        book->close();
        QVERIFY(p.calls.isEmpty());

        // Every report of the year as a PDF of its own.
        child->showAllReports();
        const QString folder = emptyFolder(QStringLiteral("pdfs"));
        QVERIFY(QFileInfo(folder).isDir());
        p.fileAnswers << folder;
        QVERIFY(gui::trigger(&form, "actnFileBatchPdf"));
        QCOMPARE(p.messageTexts(),
                 QStringList{QStringLiteral("导出 2 份，跳过 0 份（文件已存在），失败 0 份。")});
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{QStringLiteral("R1 地址R1.pdf"), QStringLiteral("R2 地址R2.pdf")}));

        // Printing takes the form's entries: a PDF of the report shown.
        p.clear();
        const QString pdf = m_dir.filePath(QStringLiteral("report.pdf"));
        QFile::remove(pdf);
        p.fileAnswers << pdf;
        QVERIFY(gui::trigger(&form, "Actn_FileExportPdf"));
        QCOMPARE(p.messageTexts().size(), 0);
        QVERIFY(QFileInfo(pdf).size() > 0);

        p.clear();
        const QString copy = m_dir.filePath(QStringLiteral("copy.had"));
        QFile::remove(copy);
        p.fileAnswers << copy;
        QVERIFY(gui::trigger(&form, "Actn_FileSaveAs"));
        {
            const sql::Connection file = reportdb::openConnection(copy, QStringLiteral("copy"));
            QSqlQuery q = sql::exec(file.database(),
                                    QStringLiteral("select group_concat(FileNo) from ProjectTab"));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("R1,R2"));
        }
        QVERIFY(!child->isOnFile()); // the window stays on the server
        QCOMPARE(p.calls.first().file.fileName, QStringLiteral("鉴定库-本机-2004.had"));
    }

    // Another appraiser's store shows in the list without reloading, but never under the
    // user's own edits.
    void aChangeStoredElsewhereAppearsInTheList()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        ReportWindow *child = form.OpenServerWindow(serverAddress(), Year);
        QSignalSpy told(child, &ReportWindow::storedElsewhere);
        // The entry as the user saw it: read before the store, so only the notice changes it.
        QCOMPARE(entryText(child, 1, ReportListModel::Address), QStringLiteral("地址R2"));

        storeElsewhere(QStringLiteral("R2"), QStringLiteral("别人改的地址"));
        QTRY_COMPARE(entryText(child, 1, ReportListModel::Address), QStringLiteral("别人改的地址"));
        QVERIFY(!told.isEmpty());

        // With edits of its own the window stays as the user left it until they are stored.
        child->controls().labedtClient1->setText(QStringLiteral("我的修改"));
        told.clear();
        storeElsewhere(QStringLiteral("R2"), QStringLiteral("又改了"));
        QTRY_VERIFY(!told.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(entryText(child, 1, ReportListModel::Address), QStringLiteral("别人改的地址"));
        QCOMPARE(child->controls().labedtClient1->text(), QStringLiteral("我的修改"));
        QVERIFY(child->isModified());
        QVERIFY(child->save());
        QTRY_COMPARE(entryText(child, 1, ReportListModel::Address), QStringLiteral("又改了"));
        QCOMPARE(child->controls().labedtClient1->text(), QStringLiteral("我的修改"));

        // A Save of its own leaves the window listening: the next store elsewhere still shows.
        child->controls().labedtClient1->setText(QStringLiteral("再改一次"));
        QVERIFY(child->save());
        told.clear();
        storeElsewhere(QStringLiteral("R2"), QStringLiteral("第三次改"));
        QTRY_VERIFY(!told.isEmpty());
        QTRY_COMPARE(entryText(child, 1, ReportListModel::Address), QStringLiteral("第三次改"));
        QVERIFY(p.calls.isEmpty());
    }

    // An empty year opens without writing anything there (a viewer could not); its first report
    // is stored by the first Save.
    void anEmptyYearOpensWithoutWriting()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        serverdb::Address viewer = serverAddress();
        viewer.user = QStringLiteral("viewer1");
        ReportWindow *looking = form.OpenServerWindow(viewer, OtherYear);
        QVERIFY(looking->isBound());
        QCOMPARE(looking->reportList()->rowCount(), 0);
        QVERIFY(!looking->isModified());
        // What the server would refuse is off for a viewer.
        for (const char *command : WriteCommands)
            QVERIFY2(!gui::command(&form, command)->isEnabled(), command);
        QVERIFY(gui::command(&form, "Actn_RecordNext")->isEnabled());
        looking->parentWidget()->close();

        ReportWindow *child = form.OpenServerWindow(serverAddress(), OtherYear);
        QVERIFY(child->isBound());
        QVERIFY(gui::command(&form, "Actn_RecordAppend")->isEnabled());
        QCOMPARE(valueIn(QStringLiteral("select count(*) from y2006.projecttab")).toInt(), 0);
        QVERIFY(p.calls.isEmpty());
        child->controls().labedtClient1->setText(QStringLiteral("第一份"));
        QVERIFY(gui::trigger(&form, "Actn_FileSave"));
        QVERIFY(!child->isModified());
        QCOMPARE(valueIn(QStringLiteral("select client from y2006.projecttab")).toString(),
                 QStringLiteral("第一份"));
        QCOMPARE(child->reportList()->rowCount(), 1);
        QVERIFY(p.calls.isEmpty());
    }

    // The server gone: Save says so and keeps the edits; once the server is back (the window
    // reconnects by itself) Save stores them.
    void keepsTheEditsWhileTheServerIsGone()
    {
        if (qEnvironmentVariableIsEmpty("LUMAREL_TEST_PGSCRIPT"))
            QSKIP("LUMAREL_TEST_PGSCRIPT is not set: the test command's cluster script stops the "
                  "server");
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        ReportWindow *child = form.OpenServerWindow(serverAddress(), Year);
        child->controls().labedtClient1->setText(QStringLiteral("断线前的修改"));
        m_admin.reset();
        const struct Restart
        {
            ~Restart() { testCluster(QStringLiteral("restart")); }
        } restart;
        QVERIFY(testCluster(QStringLiteral("kill")));
        QVERIFY(gui::trigger(&form, "Actn_FileSave"));
        // Said, and no copy offered that could not be made while the server is away.
        QCOMPARE(p.calls.size(), 1);
        QVERIFY2(p.messageTexts().first().contains(QStringLiteral("连接已断开")),
                 qPrintable(p.messageTexts().first()));
        QVERIFY(child->isModified());
        QCOMPARE(child->controls().labedtClient1->text(), QStringLiteral("断线前的修改"));

        QVERIFY(testCluster(QStringLiteral("restart")));
        QTRY_VERIFY_WITH_TIMEOUT(child->fileGoneReason().isEmpty(), 20000);
        p.clear();
        QVERIFY(gui::trigger(&form, "Actn_FileSave"));
        QVERIFY(!child->isModified());
        QVERIFY(p.calls.isEmpty());
        m_admin = serverdb::connect(serverAddress(), QStringLiteral("admin"));
        sql::execUnprepared(
            m_admin.database(),
            QStringLiteral("set search_path to %1").arg(serverdb::schemaName(Year)));
        QCOMPARE(
            valueIn(QStringLiteral("select client from projecttab where fileno = 'R1'")).toString(),
            QStringLiteral("断线前的修改"));
    }

    // A link that goes silent without closing (a switch restarted, a VPN dropped), between the
    // program and the server: the window's thread runs on and the status bar says the server
    // does not answer; Save refuses at once with the edits kept, and a Save caught on the
    // silent link ends within seconds, not after TCP's minutes. Once the link is back the
    // window reconnects by itself and stores.
    void aSilentLinkNeverHoldsTheWindow()
    {
        TcpRelay relay(qEnvironmentVariable("LUMAREL_TEST_PGHOST") +
                       QStringLiteral("/.s.PGSQL.5432"));
        serverdb::Address viaRelay = serverAddress();
        viaRelay.host = QStringLiteral("127.0.0.1");
        viaRelay.port = relay.port();
        {
            // A statement the server cannot finish (a lock held elsewhere) ends as well.
            const ReportServer source(viaRelay, Year);
            QSqlQuery timeout(source.database());
            QVERIFY(timeout.exec(QStringLiteral("show statement_timeout")) && timeout.next());
            QCOMPARE(timeout.value(0).toString(), QStringLiteral("10s"));
        }
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        ReportWindow *child = form.OpenServerWindow(viaRelay, Year);
        QVERIFY(child);
        const auto *said = form.findChild<QLabel *>(QStringLiteral("sourceGoneLabel"));
        QVERIFY(said && said->isHidden());

        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer ticker;
        ticker.setInterval(20);
        connect(&ticker, &QTimer::timeout, this,
                [&] { longestGap = qMax(longestGap, sinceTick.restart()); });
        relay.pause();
        QElapsedTimer noticed;
        noticed.start();
        sinceTick.start();
        ticker.start();
        QTRY_VERIFY_WITH_TIMEOUT(!said->isHidden(), 15000);
        ticker.stop();
        QVERIFY2(longestGap < 1000, qPrintable(QString::number(longestGap)));
        QVERIFY2(said->text().contains(QStringLiteral("没有响应")), qPrintable(said->text()));

        child->controls().labedtClient1->setText(QStringLiteral("断网时的修改"));
        QElapsedTimer saving;
        saving.start();
        QVERIFY(gui::trigger(&form, "Actn_FileSave"));
        QVERIFY(saving.elapsed() < 2000);
        QCOMPARE(p.messageTexts().size(), 1);
        QVERIFY2(p.messageTexts().first().contains(QStringLiteral("没有响应")),
                 qPrintable(p.messageTexts().first()));
        QVERIFY(child->isModified());
        QCOMPARE(child->controls().labedtClient1->text(), QStringLiteral("断网时的修改"));

        relay.resume();
        QTRY_VERIFY_WITH_TIMEOUT(said->isHidden(), 20000);
        // Silent again while the Save waits for its answer.
        relay.pause();
        p.clear();
        saving.restart();
        QVERIFY(gui::trigger(&form, "Actn_FileSave"));
        QVERIFY2(saving.elapsed() < 15000, qPrintable(QString::number(saving.elapsed())));
        QCOMPARE(p.messageTexts().size(), 1);
        QVERIFY2(p.messageTexts().first().contains(QStringLiteral("没有响应")),
                 qPrintable(p.messageTexts().first()));
        QVERIFY(child->isModified());
        QTRY_VERIFY(!said->isHidden());

        relay.resume();
        QTRY_VERIFY_WITH_TIMEOUT(said->isHidden(), 20000);
        p.clear();
        QVERIFY(gui::trigger(&form, "Actn_FileSave"));
        QVERIFY2(p.calls.isEmpty(), qPrintable(p.messageTexts().join(QLatin1Char('\n'))));
        QVERIFY(!child->isModified());
        QCOMPARE(
            valueIn(QStringLiteral("select client from projecttab where fileno = 'R1'")).toString(),
            QStringLiteral("断网时的修改"));
    }

    // Save As of a large year shows its progress and can be stopped: no file is left. Not
    // stopped, the copy holds every report.
    void stoppingSaveAsLeavesNoFile()
    {
        addReports(QStringLiteral("S"), 3000);
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        form.OpenServerWindow(serverAddress(), Year);
        const QString folder = emptyFolder(QStringLiteral("stop"));
        QVERIFY(QFileInfo(folder).isDir());
        const QString copy = folder + QStringLiteral("/stopped.had");
        // 取消 as soon as the copy tells its first step.
        int stopped = 0;
        QTimer stopper;
        connect(&stopper, &QTimer::timeout, this, [&] {
            auto *dialog = form.findChild<QProgressDialog *>();
            if (!dialog || dialog->value() <= 0 || dialog->wasCanceled()) return;
            QCOMPARE(dialog->labelText(), QStringLiteral("正在复制数据库到 %1 ...").arg(copy));
            dialog->cancel();
            ++stopped;
        });
        stopper.start(0);
        p.fileAnswers << copy;
        QVERIFY(gui::trigger(&form, "Actn_FileSaveAs"));
        stopper.stop();
        QCOMPARE(stopped, 1);
        QCOMPARE(p.messageTexts(), QStringList()); // a stop is no failure
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());

        p.fileAnswers << copy;
        QVERIFY(gui::trigger(&form, "Actn_FileSaveAs"));
        QCOMPARE(p.messageTexts(), QStringList());
        const sql::Connection file = reportdb::openConnection(copy, QStringLiteral("copy"));
        QSqlQuery q = sql::exec(file.database(), QStringLiteral("select count(*) from ProjectTab"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 3002);
    }

    // The server gone in the middle of a batch: the reports not yet read fail with the reason,
    // the summary says so, and only whole files of the reports read before are left.
    void batchPdfTellsTheServerGoneMidway()
    {
        if (qEnvironmentVariableIsEmpty("LUMAREL_TEST_PGSCRIPT"))
            QSKIP("LUMAREL_TEST_PGSCRIPT is not set: the test command's cluster script stops the "
                  "server");
        addReports(QStringLiteral("B"), 40);
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        form.OpenServerWindow(serverAddress(), Year);
        const QString folder = emptyFolder(QStringLiteral("gone"));
        QVERIFY(QFileInfo(folder).isDir());
        m_admin.reset();
        const struct Restart
        {
            ~Restart() { testCluster(QStringLiteral("restart")); }
        } restart;
        // The server stops once the first file is written.
        bool killed = false;
        QTimer killer;
        connect(&killer, &QTimer::timeout, this, [&] {
            auto *dialog = form.findChild<QProgressDialog *>();
            if (killed || !dialog || dialog->value() < 1) return;
            killed = true;
            QVERIFY(testCluster(QStringLiteral("kill")));
        });
        killer.start(0);
        p.fileAnswers << folder;
        QVERIFY(gui::trigger(&form, "actnFileBatchPdf"));
        killer.stop();
        QVERIFY(killed);
        QCOMPARE(p.calls.size(), 2); // the folder, the summary
        const Prompter::Icon icon = p.calls.last().icon;
        QCOMPARE(icon, Prompter::Icon::Warning);
        const QString summary = p.calls.last().text;
        const QRegularExpressionMatch counts =
            QRegularExpression(
                QStringLiteral("^导出 (\\d+) 份，跳过 0 份（文件已存在），失败 (\\d+) 份。"))
                .match(summary);
        QVERIFY2(counts.hasMatch(), qPrintable(summary));
        const int exported = counts.captured(1).toInt();
        QVERIFY2(exported >= 1 && counts.captured(2).toInt() >= 1, qPrintable(summary));
        QCOMPARE(exported + counts.captured(2).toInt(), 42);
        QVERIFY2(summary.contains(QStringLiteral("连接已断开")), qPrintable(summary));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), exported);

        QVERIFY(testCluster(QStringLiteral("restart")));
        m_admin = serverdb::connect(serverAddress(), QStringLiteral("admin"));
        sql::execUnprepared(
            m_admin.database(),
            QStringLiteral("set search_path to %1").arg(serverdb::schemaName(Year)));
    }

    // A report another appraiser deletes while the batch runs is told as not exported, not
    // written as an empty report.
    void batchPdfTellsAReportDeletedMeanwhile()
    {
        addReports(QStringLiteral("B"), 20);
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        form.OpenServerWindow(serverAddress(), Year);
        const QString folder = emptyFolder(QStringLiteral("deleted"));
        QVERIFY(QFileInfo(folder).isDir());
        // The last report goes once the first file is written.
        bool deleted = false;
        QTimer other;
        connect(&other, &QTimer::timeout, this, [&] {
            auto *dialog = form.findChild<QProgressDialog *>();
            if (deleted || !dialog || dialog->value() < 1) return;
            deleted = true;
            sql::execUnprepared(m_admin.database(),
                                QStringLiteral("delete from projecttab where fileno = 'B20'"));
        });
        other.start(0);
        p.fileAnswers << folder;
        QVERIFY(gui::trigger(&form, "actnFileBatchPdf"));
        other.stop();
        QVERIFY(deleted);
        QCOMPARE(p.messageTexts().last(),
                 QStringLiteral("导出 21 份，跳过 0 份（文件已存在），失败 1 份。\n\n"
                                "B20 地址20.pdf：这份报告已被删除，没有导出。"));
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/B20 地址20.pdf")));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 21);
    }

    // The year closed last is remembered by its address without the password, and opens again
    // at the next start; one that cannot be opened shows the connection dialog saying why.
    void theYearClosedLastOpensAtStart()
    {
        ScriptedPrompter p;
        {
            MainWindow form(m_dir.path());
            serverdb::Address withPassword = serverAddress();
            withPassword.password = QStringLiteral("geheim-Passwort-7");
            ReportWindow *child = form.OpenServerWindow(withPassword, Year);
            QVERIFY(child->parentWidget()->close());
        }
        QFile ini(m_dir.filePath(QStringLiteral("config.ini")));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray written = ini.readAll();
        ini.close();
        QVERIFY2(written.contains("OpenFileName=postgresql://"), written.constData());
        QVERIFY2(!written.contains("geheim"), written.constData());
        {
            MainWindow form(m_dir.path());
            form.show();
            QCOMPARE(form.children().size(), 1);
            QCOMPARE(form.children().first()->windowTitle(), QStringLiteral("鉴定库@本机/2004"));
            QCOMPARE(form.children().first()->reportList()->rowCount(), 2);
        }
        // A year no longer there: the dialog, with the reason.
        {
            MainWindow form(m_dir.path());
            ReportWindow *child = form.OpenServerWindow(serverAddress(), OtherYear);
            QVERIFY(child->parentWidget()->close());
        }
        sql::execUnprepared(m_admin.database(), QStringLiteral("drop schema y2006 cascade"));
        m_made = false; // the next test makes the database afresh
        MainWindow form(m_dir.path());
        form.show();
        QVERIFY(form.children().isEmpty());
        auto *dialog = form.findChild<ServerConnectDialog *>();
        QVERIFY(dialog);
        QVERIFY2(dialog->status->text().contains(QStringLiteral("2006")),
                 qPrintable(dialog->status->text()));
        dialog->reject();
        QVERIFY(p.calls.isEmpty());
    }

    // 修改记录 lists who changed the shown report, with its values before; a file has none.
    void historyListsWhoChangedTheReport()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        ReportWindow *child = form.OpenServerWindow(serverAddress(), Year);
        child->controls().labedtAddress1->setText(QStringLiteral("新地址"));
        QVERIFY(child->save());
        QVERIFY(gui::trigger(&form, "actnRecordHistory"));
        auto *dialog = form.findChild<ReportHistoryDialog *>();
        QVERIFY(dialog);
        QCOMPARE(dialog->changes->rowCount(), 2); // stored, then created
        QCOMPARE(dialog->changes->item(0, 1)->text(), QStringLiteral("postgres"));
        QCOMPARE(dialog->changes->item(0, 2)->text(), QStringLiteral("修改"));
        const QString before = dialog->oldValues->toPlainText();
        const QString label = child->binding().columnLabel(QStringLiteral("Address"));
        QVERIFY(label != QLatin1String("Address"));
        QVERIFY2(before.contains(label + QStringLiteral("：地址R1")), qPrintable(before));
        QVERIFY2(before.contains(label + QStringLiteral("：地址R1 → 新地址")), qPrintable(before));
        QVERIFY(!before.contains(QStringLiteral("row_version")));
        QVERIFY(!before.contains(QStringLiteral("（空）\n"))); // only what the report held
        dialog->reject();
        QVERIFY(p.calls.isEmpty());

        const QString path = m_dir.filePath(QStringLiteral("plain.had"));
        QFile::remove(path);
        reportdb::create(path);
        form.OpenDatabaseWindow(path);
        QVERIFY(gui::trigger(&form, "actnRecordHistory"));
        QCOMPARE(p.messageTexts().size(), 1);
        QVERIFY(p.messageTexts().first().contains(QStringLiteral("报告文件不记录修改")));
    }

    // 导入到服务器 copies a file's reports into the year chosen; a year holding reports only
    // when the user agrees to add them.
    void importsAFileIntoAYear()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        const QString path = m_dir.filePath(QStringLiteral("import.had"));
        QFile::remove(path);
        reportdb::create(path);
        {
            const sql::Connection file = reportdb::openConnection(path, QStringLiteral("fill"));
            for (int i = 1; i <= 3; ++i)
                sql::exec(file.database(),
                          QStringLiteral("insert into ProjectTab (FileNo, Address) values "
                                         "('F%1', '文件地址%1')")
                              .arg(i));
        }
        p.fileAnswers << path;
        ServerConnectDialog *dialog = openDialog(form, "actnFileImportServer");
        QVERIFY(dialog);
        QCOMPARE(dialog->buttons->button(QDialogButtonBox::Ok)->text(), QStringLiteral("导入(&I)"));
        fillIn(dialog);
        QTest::mouseClick(dialog->connectButton, Qt::LeftButton);
        dialog->year->setCurrentIndex(dialog->year->findText(QStringLiteral("2006")));
        p.clear();
        QTest::mouseClick(dialog->buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QTRY_VERIFY(!form.findChild<ServerConnectDialog *>());
        QCOMPARE(p.messageTexts().size(), 1);
        QVERIFY2(p.messageTexts().first().contains(QStringLiteral("已把")),
                 qPrintable(p.messageTexts().first()));
        QCOMPARE(valueIn(QStringLiteral("select count(*) from y2006.projecttab")).toInt(), 3);

        // A year that holds reports: No leaves it as it was and the dialog open; Yes adds.
        p.fileAnswers << path;
        dialog = openDialog(form, "actnFileImportServer");
        QVERIFY(dialog);
        QTest::mouseClick(dialog->connectButton, Qt::LeftButton);
        dialog->year->setCurrentIndex(dialog->year->findText(QStringLiteral("2004")));
        p.clear();
        p.answers << Prompter::No;
        QTest::mouseClick(dialog->buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QVERIFY(p.messageTexts().first().contains(QStringLiteral("已经有 2 份")));
        QCOMPARE(valueIn(QStringLiteral("select count(*) from projecttab")).toInt(), 2);
        QVERIFY(form.findChild<ServerConnectDialog *>());
        p.answers << Prompter::Yes;
        QTest::mouseClick(dialog->buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QTRY_VERIFY(!form.findChild<ServerConnectDialog *>());
        QCOMPARE(valueIn(QStringLiteral("select count(*) from projecttab")).toInt(), 5);
    }

    // The import runs on a thread of its own while its progress shows; 停止 leaves the year as
    // it was, its reports and its audit.
    void stoppingAnImportLeavesTheYearUnchanged()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        const QString path = m_dir.filePath(QStringLiteral("stopped.had"));
        QFile::remove(path);
        reportdb::create(path);
        {
            const sql::Connection file = reportdb::openConnection(path, QStringLiteral("fill"));
            sql::execUnprepared(file.database(),
                                QStringLiteral("with recursive n(i) as (select 1 union all "
                                               "select i + 1 from n where i < 3000) insert into "
                                               "ProjectTab (FileNo, Address) select 'S' || i, "
                                               "'地址' || i from n"));
        }
        const int audited = valueIn(QStringLiteral("select count(*) from audit")).toInt();
        p.fileAnswers << path;
        ServerConnectDialog *dialog = openDialog(form, "actnFileImportServer");
        QVERIFY(dialog);
        fillIn(dialog);
        QTest::mouseClick(dialog->connectButton, Qt::LeftButton);
        dialog->year->setCurrentIndex(dialog->year->findText(QStringLiteral("2004")));
        p.clear();
        p.answers << Prompter::Yes; // add to the reports there
        bool stopped = false;
        QTimer stopper;
        connect(&stopper, &QTimer::timeout, this, [&] {
            auto *progress = form.findChild<QProgressDialog *>();
            if (stopped || !progress || progress->value() < 1) return;
            stopped = true;
            progress->cancel();
        });
        stopper.start(0);
        QTest::mouseClick(dialog->buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        stopper.stop();
        QVERIFY(stopped);
        QVERIFY2(p.messageTexts().last().contains(QStringLiteral("导入已停止")),
                 qPrintable(p.messageTexts().join(QLatin1Char('\n'))));
        QCOMPARE(valueIn(QStringLiteral("select count(*) from projecttab")).toInt(), 2);
        QCOMPARE(valueIn(QStringLiteral("select count(*) from audit")).toInt(), audited);
    }

    // The dialog lists the server's years, opens the chosen one, and offers the connection
    // again without its password.
    void connectionDialogListsYearsAndOpensTheChosenOne()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        ServerConnectDialog *dialog = openDialog(form);
        QVERIFY(dialog);
        QVERIFY(!dialog->recent->isEnabled()); // nothing connected before
        QTest::keyClicks(dialog->host, qEnvironmentVariable("LUMAREL_TEST_PGHOST"));
        QTest::keyClicks(dialog->database, QStringLiteral("no_such_database"));
        QTest::keyClicks(dialog->user, QStringLiteral("postgres"));
        QTest::keyClicks(dialog->password, QStringLiteral("geheim-Passwort-7"));
        QTest::mouseClick(dialog->connectButton, Qt::LeftButton);
        QCOMPARE(dialog->year->count(), 0);
        QVERIFY2(dialog->status->text().contains(QStringLiteral("no_such_database")),
                 qPrintable(dialog->status->text()));
        QVERIFY(!dialog->buttons->button(QDialogButtonBox::Ok)->isEnabled());

        dialog->database->clear();
        QTest::keyClicks(dialog->database, QLatin1String(TestDatabase));
        QTest::mouseClick(dialog->connectButton, Qt::LeftButton);
        QCOMPARE(dialog->year->count(), 2);
        QCOMPARE(dialog->year->itemText(0), QStringLiteral("2004"));
        QCOMPARE(dialog->year->itemText(1), QStringLiteral("2006"));
        // Changing the connection forgets the years it listed.
        QTest::keyClick(dialog->user, Qt::Key_End);
        QTest::keyClick(dialog->user, Qt::Key_Space);
        QCOMPARE(dialog->year->count(), 0);
        QTest::keyClick(dialog->user, Qt::Key_Backspace);
        // Enter lists the years, Enter again opens the one chosen.
        QTest::keyClick(dialog->password, Qt::Key_Return);
        QCOMPARE(dialog->year->count(), 2);
        dialog->year->setCurrentIndex(0);
        QTest::keyClick(dialog->year, Qt::Key_Return);
        QTRY_VERIFY(!form.findChild<ServerConnectDialog *>());
        QCOMPARE(form.children().size(), 1);
        ReportWindow *child = form.children().first();
        QCOMPARE(child->windowTitle(), QStringLiteral("鉴定库@本机/2004"));
        QCOMPARE(child->reportList()->rowCount(), 2);
        QVERIFY(p.calls.isEmpty());

        QFile ini(m_dir.filePath(QStringLiteral("config.ini")));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray written = ini.readAll();
        QVERIFY(written.contains("Recent1="));
        QVERIFY2(!written.contains("geheim"), written.constData());

        dialog = openDialog(form);
        QVERIFY(dialog);
        QCOMPARE(dialog->recent->count(), 1);
        QCOMPARE(dialog->host->text(), qEnvironmentVariable("LUMAREL_TEST_PGHOST"));
        QCOMPARE(dialog->database->text(), QLatin1String(TestDatabase));
        QCOMPARE(dialog->user->text(), QStringLiteral("postgres"));
        if (!dialog->savePassword->isEnabled()) {
            // No secret store here: no password either, and the box says why.
            QVERIFY(dialog->password->text().isEmpty());
            QVERIFY(!dialog->savePassword->toolTip().isEmpty());
        }
        // The year opened last is chosen again.
        QTest::mouseClick(dialog->connectButton, Qt::LeftButton);
        QCOMPARE(dialog->year->currentText(), QStringLiteral("2004"));
        dialog->reject();
    }
};

QTEST_MAIN(TestServerWindow)
#include "tst_serverwindow.moc"
