// The program on a desktop: where it keeps its files, files named on the command line, icons.
#include "AboutBox.h"
#include "AppState.h"
#include "Chooser.h"
#include "CommandLine.h"
#include "GuiDriver.h"
#include "HelpWindow.h"
#include "Icons.h"
#include "IniFile.h"
#include "MainWindow.h"
#include "ProcessState.h"
#include "ReportDatabase.h"
#include "ScriptedPrompter.h"
#include "StartUp.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <QWidgetAction>
#include <QtTest>

namespace {

void makeDir(const QString &path)
{
    QVERIFY(QDir().mkpath(path));
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

bool sameImage(const QIcon &a, const QIcon &b)
{
    return !a.isNull() && a.pixmap(16, 16).toImage() == b.pixmap(16, 16).toImage();
}

// Takes the addresses the program hands to the desktop, in place of a web browser.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }
};

// The contents: the title and its thirteen sections; choosing one shows it at the top.
void contentsShowTheChosenSection(HelpWindow *help)
{
    QTreeWidget *contents = help->contents();
    QCOMPARE(contents->topLevelItemCount(), 1);
    QTreeWidgetItem *title = contents->topLevelItem(0);
    QCOMPARE(title->childCount(), 13);
    QTreeWidgetItem *query = title->child(8);
    QCOMPARE(query->text(0), QStringLiteral("九、查询"));
    help->resize(900, 600);
    QApplication::processEvents();
    contents->setCurrentItem(query);
    emit contents->itemActivated(query, 0);
    QCOMPARE(help->text()->textCursor().block().text(), QStringLiteral("九、查询"));
    QScrollBar *scroll = help->text()->verticalScrollBar();
    const int atQuery = scroll->value();
    QVERIFY(atQuery > 0);
    // The jumps go into 后退 and 前进.
    QTreeWidgetItem *calculation = title->child(2);
    contents->setCurrentItem(calculation);
    emit contents->itemActivated(calculation, 0);
    const int atCalculation = scroll->value();
    QVERIFY2(atCalculation < atQuery,
             qPrintable(QStringLiteral("%1 %2").arg(atCalculation).arg(atQuery)));
    const auto near = [&](int at) {
        return qAbs(scroll->value() - at) < (atQuery - atCalculation) / 2;
    };
    QVERIFY(gui::trigger(help, "HelpBack"));
    QVERIFY2(near(atQuery), qPrintable(QString::number(scroll->value())));
    QVERIFY(gui::trigger(help, "HelpForward"));
    QVERIFY2(near(atCalculation), qPrintable(QString::number(scroll->value())));
}

// 查找, found and not found, told in the find bar rather than a box.
void findTellsInTheFindBar(HelpWindow *help)
{
    QVERIFY(gui::trigger(help, "HelpFind"));
    QVERIFY(help->findField()->isVisible());
    help->findField()->setText(QStringLiteral("模板"));
    QVERIFY(help->findNext());
    QCOMPARE(help->text()->textCursor().selectedText(), QStringLiteral("模板"));
    help->findField()->setText(QStringLiteral("没有这个词"));
    QVERIFY(!help->findNext());
    QVERIFY(help->findStatus()->text().contains(QStringLiteral("找不到")));
}

// 打印 on the PDF printer: every page, pictures included.
void printsEveryPageWithPictures(HelpWindow *help, ScriptedPrompter &p, const QString &pdf)
{
    p.printAnswers.enqueue([pdf](Prompter::PrintRequest &r) {
        r.printer = r.pdfPrinter;
        r.outputFile = pdf;
    });
    QVERIFY(gui::trigger(help, "HelpPrint"));
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    QVERIFY(info.waitForFinished());
    const QString pages = QString::fromUtf8(info.readAll());
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(pages);
    QVERIFY2(m.hasMatch() && m.captured(1).toInt() >= 2, qPrintable(pages));
    QProcess images;
    images.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    QVERIFY(images.waitForFinished());
    QVERIFY(QString::fromUtf8(images.readAll()).count(QLatin1Char('\n')) > 2 + 5);
    // Its text layer holds the text as it is shown: letters and digits mixed too.
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    QVERIFY(text.waitForFinished());
    const QString extracted = QString::fromUtf8(text.readAll()).remove(QLatin1Char(' '));
    for (const QString &shown :
         {QStringLiteral("使用说明"), QStringLiteral("Ctrl+G"), QStringLiteral("A4、B5"),
          QStringLiteral("F4"), QStringLiteral("A～D级"), QStringLiteral("窗口中逐份填写")})
        QVERIFY2(extracted.contains(shown), qPrintable(shown));
}

} // namespace

class TestDesktop : public QObject
{
    Q_OBJECT

private slots:
    void init() { resetProcessState(); }

    // A program where it was built keeps everything beside it; an installed one keeps the
    // user's files in the user's data folder and reads the clause database from the install.
    void programFolders_data()
    {
        QTest::addColumn<QString>("layout"); // folders made under the temporary root
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<QString>("appDir");
        QTest::addColumn<QString>("resourceDir");
        QTest::newRow("build tree") << "Lumarel/Resource"
                                    << "Lumarel" << true << "Lumarel"
                                    << "Lumarel";
        QTest::newRow("installed, folder writable (root)")
            << "usr/bin usr/share/lumarel/Resource"
            << "usr/bin" << true << "home/.local/share/lumarel"
            << "usr/share/lumarel";
        QTest::newRow("installed") << "usr/bin usr/share/lumarel/Resource"
                                   << "usr/bin" << false << "home/.local/share/lumarel"
                                   << "usr/share/lumarel";
        QTest::newRow("read-only copy") << "ro/Resource"
                                        << "ro" << false << "home/.local/share/lumarel"
                                        << "ro";
    }
    void programFolders()
    {
        QFETCH(QString, layout);
        QFETCH(QString, program);
        QFETCH(bool, writable);
        QFETCH(QString, appDir);
        QFETCH(QString, resourceDir);
        QTemporaryDir root;
        for (const QString &dir : layout.split(QLatin1Char(' ')))
            makeDir(root.filePath(dir));
        const startup::ProgramFolders folders = startup::ChooseProgramFolders(
            root.filePath(program), root.filePath(QStringLiteral("home/.local/share/lumarel")),
            writable);
        QCOMPARE(folders.appDir, root.filePath(appDir));
        QCOMPARE(folders.resourceDir, root.filePath(resourceDir));

        appState().appDir = folders.appDir;
        appState().resourceDir = folders.resourceDir;
        QCOMPARE(assess::clauseDatabasePath(),
                 root.filePath(resourceDir) + QStringLiteral("/Resource/ApprStandar.mdb"));
        QCOMPARE(appState().configPath(), root.filePath(appDir) + QStringLiteral("/config.ini"));
    }

    void buildTreeStaysBesideTheProgram()
    {
        QTemporaryDir root;
        makeDir(root.filePath(QStringLiteral("Resource")));
        const startup::ProgramFolders folders = startup::ChooseProgramFolders(root.path());
        QCOMPARE(folders.appDir, root.path());
        QCOMPARE(folders.resourceDir, root.path());
    }

    // The first start of an installed program makes the user's folders (parents included),
    // but no Resource folder there, and takes the manual from the install.
    void installedFirstStart()
    {
        ScriptedPrompter p;
        QTemporaryDir root;
        const QString share = root.filePath(QStringLiteral("usr/share/lumarel"));
        makeDir(share + QStringLiteral("/Resource"));
        const QString user = root.filePath(QStringLiteral("home/.local/share/lumarel"));
        appState().resourceDir = share;
        MainWindow form(user);
        for (const char *name : {"Data", "Backup", "Template", "Temp"})
            QVERIFY2(QFileInfo(user + QLatin1Char('/') + QLatin1String(name)).isDir(), name);
        QVERIFY(!QFileInfo::exists(user + QStringLiteral("/Resource")));
        QVERIFY(p.calls.isEmpty());
        QVERIFY(gui::trigger(&form, "actnHelpManual"));
        QCOMPARE(p.messageTexts(), QStringList{QStringLiteral("帮助文件 ") + share +
                                               QStringLiteral("/KVXHelp.htm 不存在!")});
    }

    // Help opens in the program's own window, also on a desktop without a web browser: the
    // text with its pictures, its contents, finding and printing; the browser is a button away.
    void manualInItsOwnWindow()
    {
        ScriptedPrompter p;
        UrlRecorder desktop;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open");
        const auto unset =
            qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
        QTemporaryDir dir;
        appState().resourceDir = QStringLiteral(LUMAREL_MANUAL_DIR);
        MainWindow form(dir.path());
        form.show();
        QVERIFY(gui::trigger(&form, "actnHelpManual"));
        HelpWindow *help = form.helpWindow();
        QVERIFY(help);
        QVERIFY(help->isVisible());
        QVERIFY(desktop.opened.isEmpty());
        QVERIFY(p.calls.isEmpty());
        QTextDocument *doc = help->text()->document();
        QVERIFY(doc->toPlainText().contains(QStringLiteral("使用说明")));
        const QVariant picture =
            doc->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("images/main.png")));
        // Narrowed to the text as a browser's max-width does; the file is 1280 pixels wide.
        QVERIFY(!picture.value<QImage>().isNull());
        QVERIFY(picture.value<QImage>().width() <= 760);

        contentsShowTheChosenSection(help);
        if (QTest::currentTestFailed()) return;
        findTellsInTheFindBar(help);
        if (QTest::currentTestFailed()) return;
        QVERIFY(p.calls.isEmpty());

        printsEveryPageWithPictures(help, p, dir.filePath(QStringLiteral("manual.pdf")));
        if (QTest::currentTestFailed()) return;

        // The browser, when the user asks for it.
        QVERIFY(gui::trigger(help, "HelpOpenInBrowser"));
        QCOMPARE(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(
                                     QStringLiteral(LUMAREL_MANUAL_DIR "/KVXHelp.htm"))});
        // A minimised window comes back when asked to the front, as when a second start of the
        // program hands it a file.
        form.showMinimized();
        form.bringToFront();
        QVERIFY(!form.isMinimized());
        // Help again: the same window comes forward.
        QVERIFY(gui::trigger(&form, "actnHelpManual"));
        QCOMPARE(form.helpWindow(), help);
        QCOMPARE(p.calls.size(), 1);
        QCOMPARE(p.calls.at(0).kind, QStringLiteral("print"));
    }

    // F1 opens the help window from the main window, whatever has the focus there.
    void f1OpensHelp()
    {
        ScriptedPrompter p;
        QTemporaryDir dir;
        appState().resourceDir = QStringLiteral(LUMAREL_MANUAL_DIR);
        MainWindow form(dir.path());
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QVERIFY(!form.helpWindow() || !form.helpWindow()->isVisible());
        QTest::keyClick(&form, Qt::Key_F1);
        QVERIFY(form.helpWindow());
        QVERIFY(form.helpWindow()->isVisible());
        QVERIFY(p.calls.isEmpty());
    }

    void userFolderThatCannotBeMade()
    {
        ScriptedPrompter p;
        QTemporaryDir root;
        writeFile(root.filePath(QStringLiteral("home")), "a file, not a folder");
        QVERIFY(!startup::EnsureWorkingDirectories(root.filePath(QStringLiteral("home/lumarel"))));
        QCOMPARE(p.calls.size(), 1);
        QCOMPARE(p.calls.at(0).icon, Prompter::Icon::Error);
        QVERIFY(p.calls.at(0).text.startsWith(QStringLiteral("不能创建文件夹 ")));
    }

    // A database named on the command line opens after the one opened at start and ends active;
    // one that is open already is brought forward, not opened twice.
    void commandLineDatabaseBecomesActive()
    {
        ScriptedPrompter p;
        QTemporaryDir dir;
        const QString last = dir.filePath(QStringLiteral("last.had"));
        const QString given = dir.filePath(QStringLiteral("given.had"));
        reportdb::create(last);
        reportdb::create(given);
        appState().appDir = dir.path();
        IniFile(appState().configPath())
            .writeString(QStringLiteral("Commond"), QStringLiteral("OpenFileName"), last);
        MainWindow form(dir.path());
        form.show();
        QCOMPARE(form.children().size(), 1);

        const QString relative = QDir::current().relativeFilePath(given);
        OpenCommandLineFiles(form, {QStringLiteral("-style"), QStringLiteral("--"), relative});
        QCOMPARE(form.children().size(), 2);
        QCOMPARE(form.activeChild()->databasePath(), given);
        QVERIFY(form.mdiArea()->activeSubWindow());
        QCOMPARE(form.mdiArea()->activeSubWindow()->widget(), form.activeChild());

        OpenCommandLineFiles(form, {QUrl::fromLocalFile(last).toString()});
        QCOMPARE(form.children().size(), 2);
        QCOMPARE(form.activeChild()->databasePath(), last);
        QVERIFY(p.calls.isEmpty());
    }

    void commandLineFileThatCannotBeOpened_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes"); // empty: no file
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("says");
        QTest::newRow("missing") << "gone.had" << QByteArray() << int(Prompter::Icon::Error)
                                 << "文件不存在";
        QTest::newRow("foreign") << "notes.had" << QByteArray("plain text")
                                 << int(Prompter::Icon::Error) << "文件格式不对";
        QTest::newRow("template") << "report.Btp" << QByteArray("\x55\xaa\x03\x00\x00\x00", 6)
                                  << int(Prompter::Icon::Information) << "模板替换当前鉴定报告";
    }
    void commandLineFileThatCannotBeOpened()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(int, icon);
        QFETCH(QString, says);
        ScriptedPrompter p;
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        if (!bytes.isEmpty()) writeFile(path, bytes);
        MainWindow form(dir.path());
        form.show();
        OpenCommandLineFiles(form, {path});
        QCOMPARE(p.calls.size(), 1);
        QCOMPARE(int(p.calls.at(0).icon), icon);
        QVERIFY2(p.calls.at(0).text.contains(says), qPrintable(p.calls.at(0).text));
        QVERIFY2(p.calls.at(0).text.contains(path), qPrintable(p.calls.at(0).text));
    }

    // With no icon theme at all every tool-bar command still has its picture; windows, report
    // windows and the about box carry the program's own icon.
    void iconsOnABareSystem()
    {
        ScriptedPrompter p;
        QTemporaryDir empty;
        QIcon::setThemeSearchPaths({empty.path()});
        QIcon::setThemeName(QStringLiteral("hicolor"));
        icons::install();
        QCOMPARE(QIcon::themeName(), QStringLiteral("hicolor"));
        QVERIFY(icons::appIcon().availableSizes().contains(QSize(256, 256)));
        QVERIFY(sameImage(QApplication::windowIcon(), icons::appIcon()));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.had"));
        reportdb::create(path);
        MainWindow form(dir.path());
        QCOMPARE(form.toolBar()->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        int buttons = 0;
        for (QAction *a : form.toolBar()->actions()) {
            if (a->isSeparator() || a->text().isEmpty() || qobject_cast<QWidgetAction *>(a))
                continue;
            ++buttons;
            QVERIFY2(a->icon().availableSizes().contains(QSize(24, 24)),
                     qPrintable(a->objectName()));
        }
        QCOMPARE(buttons, 18);
        QVERIFY(form.commands().actnBrowser->isCheckable() &&
                !form.commands().actnBrowser->isIconVisibleInMenu());

        form.OpenDatabaseWindow(path);
        QVERIFY(sameImage(form.mdiArea()->subWindowList().at(0)->windowIcon(), icons::appIcon()));
        auto *about = form.findChild<AboutBox *>();
        QVERIFY(about);
        const QPixmap shown = about->findChild<QLabel *>(QStringLiteral("ProgramIcon"))->pixmap();
        QCOMPARE(shown.toImage(), icons::appIcon().pixmap(48, 48).toImage());
    }

    // A bare X session names hicolor only; an installed colour theme is taken then, while a
    // theme the desktop chose stays.
    void iconThemeChoice()
    {
        QTemporaryDir themes;
        makeDir(themes.filePath(QStringLiteral("Adwaita")));
        writeFile(themes.filePath(QStringLiteral("Adwaita/index.theme")),
                  "[Icon Theme]\nName=Adwaita\n");
        QIcon::setThemeSearchPaths({themes.path()});
        QIcon::setThemeName(QStringLiteral("hicolor"));
        icons::chooseIconTheme();
        QCOMPARE(QIcon::themeName(), QStringLiteral("Adwaita"));
        QIcon::setThemeName(QStringLiteral("breeze-dark"));
        icons::chooseIconTheme();
        QCOMPARE(QIcon::themeName(), QStringLiteral("breeze-dark"));
        QIcon::setThemeName(QString());
    }
};

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
