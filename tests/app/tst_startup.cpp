/*
 * Tests how the main window and the startup functions bring the program up: working folders,
 * options read from config.ini, the error prompts when a folder or a server year fails, the sweep
 * of stale temporary files, the first-start sample year, initial command states and Qt's Chinese
 * texts. Constructing a MainWindow on a temporary folder does the startup work, so most tests
 * build one and then check the files left behind and the prompts that a ScriptedPrompter recorded.
 * appState() is global and outlives each test, so a test sets the fields it relies on before
 * calling the code under test.
 */
#include "AppState.h"
#include "CalcuRow.h"
#include "DangerGrade.h"
#include "GuiDriver.h"
#include "IniFile.h"
#include "MainWindow.h"
#include "ReportDatabase.h"
#include "ReportStore.h"
#include "SampleYear.h"
#include "ScriptedPrompter.h"
#include "ServerConnectDialog.h"
#include "Sql.h"
#include "StartUp.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

class TestStartUp : public QObject
{
    Q_OBJECT

private slots:
    void firstRunMakesFoldersAndTakesDefaults()
    {
        ScriptedPrompter p;
        QTemporaryDir dir;
        // Options start with values unlike the defaults, so the checks below show the constructor
        // replaced them even though no config.ini exists.
        appState().options = AppOptions{1, false, false};
        MainWindow form(dir.path());
        for (const QString &name : workingDirectoryNames())
            QVERIFY2(QFileInfo(dir.filePath(name)).isDir(), qPrintable(name));
        QCOMPARE(appState().appDir, dir.path());
        QCOMPARE(appState().options.autoSaveTime, 5);
        QVERIFY(appState().options.autoOpenItem);
        QVERIFY(appState().options.isPrintSoftMess);
        // Defaults are taken without writing a config.ini.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("config.ini"))));
        QCOMPARE(form.windowTitle(), QStringLiteral("Lumarel房屋安全鉴定管理系统 1.5"));
        // A clean first run raises no prompt at all.
        QVERIFY(p.calls.isEmpty());
    }

    void optionsFromConfig_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("autoSaveTime");
        QTest::addColumn<bool>("autoOpen");
        QTest::addColumn<bool>("softLine");
        // Keys sit in the Commond and Misc sections; the second row shows that section and key
        // names match in any case, and that a missing AutoSaveTime keeps its default of 5.
        QTest::newRow("values") << QByteArray("[Commond]\r\nAutoSaveTime=12\r\nAutoOpenItem=0\r\n["
                                              "Misc]\r\nIsPrintSoftMess=0\r\n")
                                << 12 << false << false;
        QTest::newRow("any non-zero is true")
            << QByteArray("[commond]\r\nautoopenitem=-2\r\n[MISC]\r\nIsPrintSoftMess=7\r\n") << 5
            << true << true;
        // The explicit length keeps the bytes after the leading zero byte; with the section header
        // left unclosed, no value is taken and all three defaults stay.
        QTest::newRow("garbage") << QByteArray("\x00\xff\xfe[Commond\r\nAutoSaveTime=x\r\n", 30)
                                 << 5 << true << true;
    }
    void optionsFromConfig()
    {
        QFETCH(QByteArray, ini);
        QFETCH(int, autoSaveTime);
        QFETCH(bool, autoOpen);
        QFETCH(bool, softLine);
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("config.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini);
        f.close();
        // ReadOptions reads config.ini from appState().appDir, which would otherwise still point
        // at an earlier test's folder.
        appState().appDir = dir.path();
        startup::ReadOptions();
        QCOMPARE(appState().options.autoSaveTime, autoSaveTime);
        QCOMPARE(appState().options.autoOpenItem, autoOpen);
        QCOMPARE(appState().options.isPrintSoftMess, softLine);
    }

    void folderThatCannotBeMadeStopsTheRest()
    {
        ScriptedPrompter p;
        QTemporaryDir dir;
        // A file where the Backup folder should be: Data is made, Backup fails, the rest is
        // skipped.
        QFile blocker(dir.filePath(QStringLiteral("Backup")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // EnsureWorkingDirectories reports the failure through its return value as well as a
        // prompt.
        QVERIFY(!startup::EnsureWorkingDirectories(dir.path()));
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("Data"))).isDir());
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("Template"))));
        // Exactly one prompt: an error under the program's title that names the blocked path in
        // native separators and says a file of that name is in the way.
        QCOMPARE(p.calls.size(), 1);
        QCOMPARE(p.calls.at(0).icon, Prompter::Icon::Error);
        QCOMPARE(p.calls.at(0).caption, AppTitle());
        QVERIFY(p.calls.at(0).text.contains(
            QDir::toNativeSeparators(dir.filePath(QStringLiteral("Backup")))));
        QVERIFY(p.calls.at(0).text.contains(QStringLiteral("同名的文件")));
    }

    // The server year opened last cannot be opened at start: the connection dialog shows the
    // address that failed and the whole reason, every line of it.
    void failedServerYearShowsItsAddressAndReason()
    {
        ScriptedPrompter p;
        QTemporaryDir dir;
        serverdb::Address address;
        // The host is a folder that does not exist, so the connection cannot succeed.
        address.host = dir.filePath(QStringLiteral("没有这个服务器的套接字文件夹"));
        address.database = QStringLiteral("lumarel_office");
        address.user = QStringLiteral("appraiser");
        IniFile(dir.filePath(QStringLiteral("config.ini")))
            .writeString(QStringLiteral("Commond"), QStringLiteral("OpenFileName"),
                         serverdb::toUrl(address, 2024));
        MainWindow form(dir.path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The connection dialog is created as a child of the main window, so it is found there.
        auto *dialog = form.findChild<ServerConnectDialog *>();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QCOMPARE(dialog->host->text(), address.host);
        QCOMPARE(dialog->database->text(), address.database);
        QCOMPARE(dialog->user->text(), address.user);
        QVERIFY2(
            dialog->status->text().startsWith(QStringLiteral("没有自动打开上次的鉴定年份 2024：")),
            qPrintable(dialog->status->text()));
        // Pending events are processed so the dialog's layout settles before the label heights are
        // compared.
        QCoreApplication::processEvents();
        // The label must be at least as tall as its wrapped text needs at its current width, so no
        // line is cut off.
        QVERIFY2(dialog->status->height() >=
                     dialog->status->heightForWidth(dialog->status->width()),
                 qPrintable(QStringLiteral("%1 of %2 pixels shown")
                                .arg(dialog->status->height())
                                .arg(dialog->status->heightForWidth(dialog->status->width()))));
        // The reason needs more than two text lines, so the check above really covers a multi-line
        // message.
        QVERIFY(dialog->status->heightForWidth(dialog->status->width()) >
                2 * dialog->status->fontMetrics().height());
        dialog->close();
    }

    // Temporary files of writes that were killed are removed at start from the folders the
    // program writes into; one a running writer still holds, and other files, stay.
    void staleTemporaryFilesAreRemovedAtStart()
    {
        ScriptedPrompter p;
        QTemporaryDir dir;
        const QString elsewhere = dir.filePath(QStringLiteral("其他文件夹"));
        // The folder of the database opened last is swept as well, which is why config.ini names a
        // file inside it.
        for (const QString &folder : {QStringLiteral("Data"), QStringLiteral("Backup"),
                                      QStringLiteral("Temp"), QStringLiteral("其他文件夹")})
            QVERIFY(QDir().mkpath(dir.filePath(folder)));
        IniFile(dir.filePath(QStringLiteral("config.ini")))
            .writeString(QStringLiteral("Commond"), QStringLiteral("OpenFileName"),
                         elsewhere + QStringLiteral("/2024.had"));
        const auto make = [&](const QString &path) {
            QFile f(dir.filePath(path));
            return f.open(QIODevice::WriteOnly) && f.write(QByteArray(4096, 'x')) == 4096;
        };
        // Stale names are hidden, carry a six-character tag and end in .lumarel-tmp; an SQLite
        // journal beside one goes with it.
        const QStringList stale{QStringLiteral("Data/.2024.had.k3J9xQ.lumarel-tmp"),
                                QStringLiteral("Backup/.备份.had.a1B2c3.lumarel-tmp"),
                                QStringLiteral("Backup/.备份.had.a1B2c3.lumarel-tmp-journal"),
                                QStringLiteral("其他文件夹/.2024.had.Zz9yY8.lumarel-tmp")};
        // The first entry is the file locked below; the other two do not match the temporary-file
        // pattern.
        const QStringList kept{QStringLiteral("Temp/.1.Tmp.q7W8e9.lumarel-tmp"),
                               QStringLiteral("Data/.hidden"), QStringLiteral("Data/2023.had")};
        for (const QString &path : stale + kept)
            QVERIFY2(make(path), qPrintable(path));
        // A writer still at work holds its file's lock.
        const int held =
            ::open(QFile::encodeName(dir.filePath(kept.first())).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(held >= 0);
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
        {
            // The sweep runs in the constructor; the scope ends the window before the descriptor,
            // and with it the lock, is released.
            MainWindow form(dir.path());
            for (const QString &path : stale)
                QVERIFY2(!QFileInfo::exists(dir.filePath(path)), qPrintable(path));
            for (const QString &path : kept)
                QVERIFY2(QFileInfo::exists(dir.filePath(path)), qPrintable(path));
        }
        ::close(held);
        // Removing files raises no message.
        QCOMPARE(p.messageTexts(), QStringList());
    }

    // A first start makes a sample year: a dozen reports of every kind of grade with their
    // calculation tables, named in config.ini to be opened; not when a database was used before
    // or Data holds one.
    void firstStartMakesASampleYear()
    {
        ScriptedPrompter p;
        QTemporaryDir dir;
        {
            // The first construction makes the working folders, including Data, which
            // OfferSampleYear writes into.
            MainWindow form(dir.path()); // makes the folders
        }
        startup::OfferSampleYear(dir.path());
        QCOMPARE(p.messageTexts(), QStringList());
        const QString path = dir.filePath(QStringLiteral("Data/") + sampleyear::fileName());
        QVERIFY(QFileInfo(path).isFile());
        QCOMPARE(
            IniFile(dir.filePath(QStringLiteral("config.ini")))
                .readString(QStringLiteral("Commond"), QStringLiteral("OpenFileName"), QString()),
            path);
        // Building the sample leaves nothing behind in Temp.
        QCOMPARE(QDir(dir.filePath(QStringLiteral("Temp"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList());
        {
            // The connection is scoped so it is closed before the window opens the same file.
            const sql::Connection c = reportdb::openConnection(path, QStringLiteral("sample"));
            QSqlQuery q = sql::exec(c.database(), QStringLiteral("select FileNo from ProjectTab"));
            QSet<QString> grades;
            int reports = 0;
            while (q.next()) {
                ++reports;
                const calcudata::CalcuRows rows =
                    reportstore::LoadCalcuRows(c.database(), q.value(0).toString());
                QVERIFY(rows.size() >= 2);
                // Only the grade letter counts; the set must hold all four letters A to D, so each
                // grade appears at least once among the 12 reports.
                grades << assess::ComputeDangerGrade(rows).grade.left(1);
            }
            QCOMPARE(reports, 12);
            QCOMPARE(grades, (QSet<QString>{QStringLiteral("A"), QStringLiteral("B"),
                                            QStringLiteral("C"), QStringLiteral("D")}));
        }
        // The window opens it, a report shown.
        {
            MainWindow form(dir.path());
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            // Opening the sample year shows one report window.
            QCOMPARE(form.mdiArea()->subWindowList().size(), 1);
        }
        // Not again: it is there, and the database used last is opened.
        const QByteArray ini = [&] {
            QFile f(dir.filePath(QStringLiteral("config.ini")));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        startup::OfferSampleYear(dir.path());
        // Data still holds only the one sample file.
        QCOMPARE(QDir(dir.filePath(QStringLiteral("Data"))).entryList(QDir::Files).size(), 1);
        QFile f(dir.filePath(QStringLiteral("config.ini")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), ini);
        QCOMPARE(p.messageTexts(), QStringList());
    }

    void childCommandsDisabledWithoutWindow()
    {
        ScriptedPrompter p;
        QTemporaryDir dir;
        MainWindow form(dir.path());
        // With no report window open, every report command is disabled and every always-available
        // command is enabled.
        for (const QString &name : gui::reportWindowCommands())
            QVERIFY2(!form.findChild<QAction *>(name)->isEnabled(), qPrintable(name));
        for (const QString &name : gui::alwaysEnabledCommands())
            QVERIFY2(form.findChild<QAction *>(name)->isEnabled(), qPrintable(name));
        // Tools and browser views start checked, Find starts unchecked.
        QVERIFY(form.commands().Actn_ViewTools->isChecked());
        QVERIFY(form.commands().actnEditBrowser->isChecked());
        QVERIFY(!form.commands().actnEditFind->isChecked());
    }

    void helpManualMissing()
    {
        ScriptedPrompter p;
        QTemporaryDir dir;
        MainWindow form(dir.path());
        // gui::trigger returns whether the named action was found and fired; KVXHelp.htm is
        // missing from the program folder, so a message naming it is shown.
        QVERIFY(gui::trigger(&form, "actnHelpManual"));
        QCOMPARE(p.messageTexts(), QStringList{QStringLiteral("帮助文件 ") + dir.path() +
                                               QStringLiteral("/KVXHelp.htm 不存在!")});
    }

    void toolBarToggle()
    {
        ScriptedPrompter p;
        QTemporaryDir dir;
        MainWindow form(dir.path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QAction *tools = form.commands().Actn_ViewTools;
        // Hiding the toolbar unchecks its action and leaves the menu bar shown; a second trigger
        // restores both.
        tools->trigger();
        QVERIFY(!form.toolBar()->isVisible());
        QVERIFY(!tools->isChecked());
        QVERIFY(form.menuBar()->isVisible());
        tools->trigger();
        QVERIFY(form.toolBar()->isVisible());
        QVERIFY(tools->isChecked());
    }

    // Qt's own texts (boxes, file dialogs, context menus) speak Chinese.
    void qtTextsAreChinese()
    {
        // Returns false when Qt's Chinese translation files cannot be loaded.
        QVERIFY2(startup::InstallChineseTranslations(),
                 "Qt's Chinese translations are not installed");
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("是(&Y)"));
        QLineEdit field;
        std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
        QStringList texts;
        // The context menu of a line edit holds only Qt's own texts.
        for (QAction *a : menu->actions()) {
            if (!a->isSeparator())
                texts << a->text().section(QLatin1Char('\t'), 0, 0); // without the shortcut
        }
        QVERIFY(!texts.isEmpty());
        // A run of three or more Latin letters would mean an English word was left untranslated.
        for (const QString &t : texts)
            QVERIFY2(!t.contains(QRegularExpression(QStringLiteral("[A-Za-z]{3,}"))),
                     qPrintable(t));
        // Installing the translations also makes Chinese the default locale.
        QCOMPARE(QLocale().language(), QLocale::Chinese);
    }
};

QTEST_MAIN(TestStartUp)
#include "tst_startup.moc"
