// Hostile files handed over the way a user hands them: File Open (the file dialog answered with
// the file), start-up with a broken config.ini, page files damaged under an open preview. Each is
// refused, or borne, with a clear message, and the file is left byte for byte as it was.
#include "CommandLine.h"
#include "Dataset.h"
#include "FixedClock.h"
#include "GuiDriver.h"
#include "IniFile.h"
#include "MainWindow.h"
#include "PageFiles.h"
#include "PageSettings.h"
#include "PreviewWindow.h"
#include "PrintFakes.h"
#include "PrinterSetup.h"
#include "ProcessState.h"
#include "ReportControls.h"
#include "ReportDatabase.h"
#include "ReportWindow.h"
#include "Schema.h"
#include "ScriptedPrompter.h"
#include "Sql.h"
#include "Unprivileged.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a path holds, to compare before and after: the bytes' hash, or what else is there.
QByteArray fingerprint(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists()) return QByteArrayLiteral("<missing>");
    if (info.isDir()) return QByteArrayLiteral("<folder>");
    if (!info.isFile()) return QByteArrayLiteral("<not a regular file>"); // never opened
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArrayLiteral("<unreadable>");
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write the fixture %s", qPrintable(path));
}

// A database built by another program: the statements run on a plain connection.
void buildRaw(const QString &path, const QStringList &statements)
{
    const sql::Connection raw = sql::Connection::openSqlite(path, QStringLiteral("fixture"));
    for (const QString &st : statements)
        sql::exec(raw.database(), st);
}

// A report database of ours with one report and its calculation row; opening it writes nothing.
void makeReportDatabase(const QString &path, int reports = 1)
{
    reportdb::create(path);
    buildRaw(path,
             {QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n "
                             "where i < %1) insert into ProjectTab (FileNo, Address, "
                             "ApprCircs, PageStyle, PageWidth, PageHeight, RowMaxCharCount,"
                             " ApprCircsRowCount) select '2024-' || i, '西湖区文一西路128号3幢', "
                             "printf('%.300c', '房'), 'A4', 210, 297, 49, 88 from n")
                  .arg(reports),
              QStringLiteral("insert into CalcuData values ('2024-1', '1', '承重结构', "
                             "'墙段', '砌体', '40', '3', '4.3.4-2')")});
}

QString with(QString text, const char *from, const char *to)
{
    return text.replace(QLatin1String(from), QLatin1String(to));
}

// The other process of "locked by another process": holds the file in an exclusive
// transaction until its input closes.
int holdLock(const char *path)
{
    int argc = 1;
    char name[] = "hold-lock";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
        db.setDatabaseName(QString::fromLocal8Bit(path));
        if (!db.open() || !QSqlQuery(db).exec(QStringLiteral("BEGIN EXCLUSIVE"))) return 1;
        std::puts("locked");
        std::fflush(stdout);
        char c = 0;
        while (::read(0, &c, 1) > 0) {
        }
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        db.close();
    }
    return 0;
}

// A row of handedOver: how the file is handed over, what it is, and a part of the message.
void hostileRow(const char *name, const char *way, const char *file, const char *message)
{
    QTest::newRow(name) << way << file << message;
}

// Report databases that File Open or the command line refuses, each with its reason.
void addRefusedDatabaseRows()
{
    hostileRow("open: text renamed .had", "open", "text", "格式不对");
    hostileRow("open: zero bytes", "open", "zero bytes", "空的");
    hostileRow("open: truncated", "open", "truncated", "损坏");
    hostileRow("open: another schema", "open", "another schema", "不是报告数据库");
    hostileRow("open: missing column", "open", "missing column", "缺少列 LinkMan");
    hostileRow("open: extra column", "open", "extra column", "多出列 Extra");
    hostileRow("open: a folder named x.had", "open", "folder", "文件夹");
    hostileRow("open: locked by another process", "open", "locked", "正被其他窗口或程序使用");
    hostileRow("open: a named pipe x.had", "open", "fifo", "不是普通文件");
    hostileRow("command line: a named pipe x.had", "command line", "fifo", "不是普通文件");
    hostileRow("open: no such file", "open", "missing", "文件不存在");
}

// Report databases that open: a sound one in a Chinese folder with blanks, and a read-only one
// that Save cannot store to.
void addOpenedDatabaseRows()
{
    hostileRow("open: sound, Chinese path with blanks", "open", "sound", "");
    hostileRow("open: read-only, then Save", "open", "read-only", "只读");
}

// Templates chosen for 模板替换.
void addTemplateRows()
{
    hostileRow("template: a named pipe x.Btp", "template", "fifo template", "不是普通文件");
    hostileRow("template: a link to /dev/zero", "template", "zero template", "不是普通文件");
}

// Start-up: the database config.ini names, or config.ini itself; a broken config.ini is borne
// without a word.
void addStartUpRows()
{
    hostileRow("start-up: config.ini names a text renamed .had", "start-up", "config names text",
               "格式不对");
    hostileRow("start-up: config.ini names a locked file", "start-up", "config names locked",
               "正被其他窗口或程序使用");
    hostileRow("start-up: config.ini names an older file damaged at its end", "start-up",
               "config names damaged", "损坏");
    hostileRow("start-up: config.ini of binary garbage", "start-up", "config garbage", "");
    hostileRow("start-up: config.ini of zero bytes", "start-up", "config zero", "");
    hostileRow("start-up: config.ini is a folder", "start-up", "config folder", "");
    hostileRow("start-up: config.ini with absurd page defaults", "start-up", "config absurd", "");
}

// Page files damaged under an open preview.
void addPageFileRows()
{
    hostileRow("page file: garbage", "page file", "garbage", "文件格式不对...");
    hostileRow("page file: truncated", "page file", "cut", "文件格式不对...");
    hostileRow("page file: zero bytes", "page file", "empty", "文件格式不对...");
    hostileRow("page file: string longer than allowed", "page file", "long string",
               "文件格式不对...");
    hostileRow("page file: a folder", "page file", "folder", "预览或打印错误!");
}

} // namespace

class TestHostileFiles : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_appDir;
    QString m_folder; // where the user keeps the files: a Chinese name with blanks
    std::unique_ptr<ScriptedPrompter> m_prompter;
    std::unique_ptr<FixedClock> m_clock;
    std::unique_ptr<MainWindow> m_form;
    std::unique_ptr<QProcess> m_locker;

    bool showForm()
    {
        m_form = std::make_unique<MainWindow>(m_appDir);
        m_form->resize(1000, 700);
        m_form->show();
        return QTest::qWaitForWindowActive(m_form.get());
    }

    // File Open, the dialog answered with the path.
    void openThroughTheDialog(const QString &path)
    {
        m_prompter->fileAnswers.enqueue(path);
        QVERIFY(gui::trigger(m_form.get(), "Actn_FileOpen"));
    }

    // Another process holds the file until the test ends.
    bool lockElsewhere(const QString &path)
    {
        m_locker = std::make_unique<QProcess>();
        m_locker->start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--hold-lock"), path});
        return m_locker->waitForReadyRead(10000) &&
               m_locker->readAllStandardOutput().startsWith("locked");
    }

    // Opens a sound report database and its preview; the page files are then in Temp.
    PreviewWindow *openPreview()
    {
        const QString path = m_folder + QStringLiteral("/预览 报告.had");
        makeReportDatabase(path);
        openThroughTheDialog(path);
        if (!gui::trigger(m_form.get(), "Actn_FilePreview")) return nullptr;
        return m_form->previewWindow();
    }

    // The files of a row: the report database handed over or named in config.ini, the template,
    // config.ini, the file whose bytes must stay as they were and the file the message names.
    struct HandedFiles
    {
        QString had;
        QString btp;
        QString config;
        QString watched;
        QString named;
    };
    HandedFiles handedFiles(const QString &file) const
    {
        HandedFiles h;
        h.had = m_folder + QStringLiteral("/%1 报告.had").arg(file);
        h.btp = m_folder + QStringLiteral("/%1.Btp").arg(file);
        h.config = m_appDir + QStringLiteral("/config.ini");
        h.watched = h.named = file.endsWith(QLatin1String("template")) ? h.btp : h.had;
        if (file.startsWith(QLatin1String("config"))) h.watched = h.config;
        return h;
    }

    // The hostile report database or template of a row.
    void makeHostileFile(const QString &way, const QString &file, const HandedFiles &h)
    {
        const QString pt = schema::CreateProjectTab;
        const QString cd = schema::CreateCalcuData;
        const QString &had = h.had;
        if (file == QLatin1String("text") || file == QLatin1String("config names text")) {
            writeBytes(had, QByteArrayLiteral("鉴定报告\r\n第一份，2024年。\r\n"));
        } else if (file == QLatin1String("zero bytes")) {
            writeBytes(had, QByteArray());
        } else if (file == QLatin1String("truncated")) {
            makeReportDatabase(had, 200);
            QFile f(had);
            QVERIFY(f.size() > 3 * 4096);
            QVERIFY(f.resize(3 * 4096));
        } else if (file == QLatin1String("another schema")) {
            buildRaw(had, {QStringLiteral("create table Reports (No text, Text text)"),
                           QStringLiteral("insert into Reports values ('1', '鉴定')")});
        } else if (file == QLatin1String("missing column")) {
            buildRaw(had, {with(pt, "LinkMan varchar(10),", ""), cd});
        } else if (file == QLatin1String("extra column")) {
            buildRaw(had, {with(pt, "version varchar(20)", "version varchar(20),Extra int"), cd});
        } else if (file == QLatin1String("folder")) {
            if (way == QLatin1String("open")) QVERIFY(QDir().mkpath(had));
        } else if (file == QLatin1String("fifo")) {
            QVERIFY(::mkfifo(QFile::encodeName(had).constData(), 0600) == 0);
        } else if (file.endsWith(QLatin1String("template"))) {
            makeReportDatabase(had);
            if (file == QLatin1String("fifo template"))
                QVERIFY(::mkfifo(QFile::encodeName(h.btp).constData(), 0600) == 0);
            else
                QVERIFY(QFile::link(QStringLiteral("/dev/zero"), h.btp));
        } else if (file == QLatin1String("locked") ||
                   file == QLatin1String("config names locked")) {
            makeReportDatabase(had);
            QVERIFY(lockElsewhere(had));
        } else if (file == QLatin1String("sound")) {
            makeReportDatabase(had);
        } else if (file == QLatin1String("config names damaged")) {
            // An earlier version's file (no index, no trigger) whose last page is garbage: only
            // reading every report finds it.
            buildRaw(had, {pt, cd,
                           QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 "
                                          "from n where i < 200) insert into ProjectTab (FileNo, "
                                          "ApprCircs) select i, printf('%.300c', '房') from n")});
            QFile f(had);
            QVERIFY(f.open(QIODevice::ReadWrite) && f.size() > 8 * 4096);
            QVERIFY(f.seek(f.size() - 4096));
            QCOMPARE(f.write(QByteArray(4096, '\x5a')), 4096);
        } else if (file == QLatin1String("read-only")) {
            makeReportDatabase(had);
            QVERIFY(QFile::setPermissions(had, QFile::ReadOwner | QFile::ReadUser));
        }
    }

    // config.ini of a start-up row; those that name a database name h.had.
    void writeConfig(const QString &file, const HandedFiles &h)
    {
        const QString &config = h.config;
        if (file == QLatin1String("config garbage")) {
            writeBytes(config,
                       QByteArray("\x00\xff\xfe[Commond\r\n=\r\n[]\xa9\x4f\r\nAutoSaveTime=", 34));
        } else if (file == QLatin1String("config zero")) {
            writeBytes(config, QByteArray());
        } else if (file == QLatin1String("config folder")) {
            QVERIFY(QDir().mkpath(config));
        } else if (file == QLatin1String("config absurd")) {
            makeReportDatabase(h.had);
            IniFile ini(config);
            ini.writeString(QStringLiteral("Commond"), QStringLiteral("OpenFileName"), h.had);
            for (const QString &key : PageSettings::iniKeys().mid(1))
                ini.writeString(QStringLiteral("PageSetup"), key, QStringLiteral("2147483647"));
        } else {
            IniFile(config).writeString(QStringLiteral("Commond"), QStringLiteral("OpenFileName"),
                                        h.had);
        }
    }

    // Hands the file over the row's way, the main window shown.
    void handOver(const QString &way, const QString &file, const HandedFiles &h)
    {
        if (way == QLatin1String("open")) {
            openThroughTheDialog(h.had);
            if (file == QLatin1String("read-only")) {
                auto *child = m_form->findChild<ReportWindow *>();
                QVERIFY(child);
                child->controls().labedtAddress1->setText(QStringLiteral("拱墅区湖墅南路1号"));
                QVERIFY(gui::trigger(m_form.get(), "Actn_FileSave"));
            }
        } else if (way == QLatin1String("command line")) {
            OpenCommandLineFiles(*m_form, {h.had});
        } else if (way == QLatin1String("template")) {
            openThroughTheDialog(h.had);
            auto *child = m_form->findChild<ReportWindow *>();
            QVERIFY(child && !child->isModified());
            m_prompter->fileAnswers.enqueue(h.btp);
            QVERIFY(gui::trigger(m_form.get(), "Actn_RecordInstead"));
            QVERIFY(!child->isModified());
        } else if (way == QLatin1String("start-up") && file == QLatin1String("config absurd")) {
            // The first show opened the database closed last. A new report takes the defaults:
            // within range, and its pages are drawn.
            QVERIFY(gui::trigger(m_form.get(), "Actn_RecordAppend"));
            const PageSettings &live = m_form->activeChild()->pageSettings();
            for (int i = 1; i <= 21; ++i)
                QVERIFY(live.intField(i) >= PageSettings::range(i).minimum &&
                        live.intField(i) <= PageSettings::range(i).maximum);
            QVERIFY(gui::trigger(m_form.get(), "Actn_FilePreview"));
            QVERIFY(m_form->previewWindow());
            QTest::mouseClick(m_form->previewWindow()->nextButton, Qt::LeftButton);
        }
    }

    // Damages the report form's page file under an open preview, then pages to it: the file
    // stays as it is and the one message is the row's.
    void damagePageFileUnderPreview(const QString &file, const QString &message)
    {
        PreviewWindow *preview = openPreview();
        QVERIFY(preview);
        QCOMPARE(m_prompter->messageTexts(), QStringList());
        const QString watched = pageFilePath(2);
        QVERIFY(QFile::exists(watched));
        QFile page(watched);
        if (file == QLatin1String("garbage")) {
            writeBytes(watched, QByteArray(300, '\x7f'));
        } else if (file == QLatin1String("cut")) {
            QVERIFY(page.resize(40));
        } else if (file == QLatin1String("empty")) {
            QVERIFY(page.resize(0));
        } else if (file == QLatin1String("long string")) {
            QVERIFY(page.open(QIODevice::ReadWrite));
            QVERIFY(page.seek(6));
            page.write(QByteArray::fromHex("b90b0000")); // 3001 bytes
            page.close();
        } else {
            QVERIFY(page.remove());
            QVERIFY(QDir().mkpath(watched));
        }
        const QByteArray damaged = fingerprint(watched);
        QTest::mouseClick(preview->nextButton, Qt::LeftButton);
        QCOMPARE(fingerprint(watched), damaged);
        // The row's message; a page file that cannot be opened says why on the next line.
        const QStringList shown = m_prompter->messageTexts();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().section(QLatin1Char('\n'), 0, 0), message);
        QCOMPARE(shown.first().contains(QLatin1Char('\n')), file == QLatin1String("folder"));
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        resetProcessState();
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_appDir = m_dir->filePath(QStringLiteral("Lumarel"));
        m_folder = m_dir->filePath(QStringLiteral("鉴定 数据 2024"));
        QVERIFY(QDir().mkpath(m_appDir) && QDir().mkpath(m_folder));
        m_prompter = std::make_unique<ScriptedPrompter>();
        m_clock = std::make_unique<FixedClock>(QDateTime(QDate(2024, 5, 7), QTime(8, 0)));
        installFakePrinters({QStringLiteral("办公室打印机"), QStringLiteral("PDF文件")});
    }

    void cleanup()
    {
        m_form.reset();
        if (m_locker) {
            m_locker->closeWriteChannel();
            m_locker->waitForFinished(10000);
            m_locker.reset();
        }
        appPrinter().setPrinterList(nullptr);
        m_prompter.reset();
        m_clock.reset();
        QDir(m_folder).removeRecursively(); // a read-only file inside is removed with it
        m_dir.reset();
    }

    void handedOver_data()
    {
        QTest::addColumn<QString>(
            "way"); // "open", "command line", "start-up", "template", "page file"
        QTest::addColumn<QString>("file");    // what is handed over
        QTest::addColumn<QString>("message"); // a part of the one message; empty: none
        addRefusedDatabaseRows();
        addOpenedDatabaseRows();
        addTemplateRows();
        addStartUpRows();
        addPageFileRows();
    }
    void handedOver()
    {
        QFETCH(QString, way);
        QFETCH(QString, file);
        QFETCH(QString, message);
        if (file == QLatin1String("read-only") && rerunUnprivileged()) return;
        const HandedFiles h = handedFiles(file);
        makeHostileFile(way, file, h);
        if (QTest::currentTestFailed()) return;
        if (file.startsWith(QLatin1String("config"))) writeConfig(file, h);
        if (QTest::currentTestFailed()) return;
        if (file == QLatin1String("read-only") && QFileInfo(h.had).isWritable())
            QSKIP("root writes through file permissions: no read-only file for this user");
        const QByteArray before = fingerprint(h.watched);
        const QByteArray hadBefore = fingerprint(h.had);

        QVERIFY(showForm());
        if (way == QLatin1String("page file")) {
            damagePageFileUnderPreview(file, message);
            return;
        }
        handOver(way, file, h);
        if (QTest::currentTestFailed()) return;

        // One clear message (or none), and nothing changed.
        const QStringList shown = m_prompter->messageTexts();
        if (message.isEmpty()) {
            QCOMPARE(shown, QStringList());
        } else {
            QVERIFY2(shown.size() == 1 && shown.first().contains(message),
                     qPrintable(shown.join(QStringLiteral(" | "))));
            if (file != QLatin1String("read-only")) {
                QVERIFY2(shown.first().contains(QDir::toNativeSeparators(h.named)),
                         qPrintable(shown.first()));
                QCOMPARE(m_prompter->calls.last().icon, Prompter::Icon::Error);
            }
        }
        QCOMPARE(fingerprint(h.watched), before);
        if (file != QLatin1String("config absurd")) // a new report was appended to it
            QCOMPARE(fingerprint(h.had), hadBefore);
        QVERIFY(!QFileInfo::exists(h.had + QStringLiteral("-journal")));
    }
};

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--hold-lock") == 0) return holdLock(argv[2]);
    QApplication app(argc, argv);
    TestHostileFiles test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hostile.moc"
