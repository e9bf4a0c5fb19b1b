/*
 * Runs the app's FilePrint against a real CUPS scheduler that the test starts itself. The
 * scheduler lives in a temporary folder and has a single queue, "capture". That queue's shell
 * backend writes each job's PDF and arguments into a jobs folder. initTestCase starts the
 * scheduler and stores in m_skip why it could not, leaving it empty on success. The test skips
 * when m_skip is set, and cleanupTestCase stops the scheduler. The test waits for the captured
 * job, then checks the job arguments and the PDF's page count and per-page text with pdfinfo and
 * pdftotext.
 */
#include "AppState.h"
#include "Fonts.h"
#include "PageSettings.h"
#include "Print.h"
#include "PrintFakes.h"
#include "PrinterSetup.h"
#include "SampleReport.h"
#include "ScriptedPrompter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Prints a report through a private CUPS scheduler: cupsd in the foreground with its own
// configuration, spool and socket in a temporary folder, and a queue whose backend keeps each
// job (Qt's PDF) and its arguments.
class TestCups : public QObject
{
    Q_OBJECT

private:
    // The scheduler root. It must outlive the scheduler because the config, socket and jobs all
    // live under it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess m_cupsd;
    QString m_socket;
    QString m_jobs;
    // Empty when the scheduler and queue are ready. Otherwise it holds the reason the test is
    // skipped.
    QString m_skip;

    static void writeText(const QString &path, const QString &text,
                          QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner |
                                                           QFile::ReadGroup | QFile::ReadOther)
    {
        QFile f(path);
        // An open failure is silent here and shows up later, when the scheduler or backend cannot
        // find the file.
        if (!f.open(QIODevice::WriteOnly)) return;
        f.write(text.toUtf8());
        f.close();
        // Permissions are set after writing. The default mode is 0644.
        f.setPermissions(permissions);
    }

    static QString run(const QString &program, const QStringList &args, int *exitCode = nullptr)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        // Waits up to a minute. The merged output is returned whether or not the program finished.
        p.waitForFinished(60000);
        // A crashed process reports -1, so callers never mistake it for success.
        if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return QString::fromUtf8(p.readAll());
    }

    // Starts the scheduler and adds the capture queue; the reason when it cannot.
    QString startScheduler()
    {
        // Because a search list is given, only /usr/sbin and /sbin are searched, not PATH.
        const QString cupsd = QStandardPaths::findExecutable(
            QStringLiteral("cupsd"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        const QString lpadmin = QStandardPaths::findExecutable(
            QStringLiteral("lpadmin"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        if (cupsd.isEmpty() || lpadmin.isEmpty())
            return QStringLiteral("cupsd or lpadmin is not installed (Debian packages cups, "
                                  "cups-client)");
        if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
            return QStringLiteral("pdfinfo is not installed (poppler-utils)");
        // A short path: the socket's name must fit in a socket address.
        m_dir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/lmcups-XXXXXX"));
        if (!m_dir->isValid()) return QStringLiteral("no temporary folder");
        const QString root = m_dir->path();
        // makeSchedulerFolders must run first. It creates conf and bin/backend and sets m_socket,
        // which the configuration writes into cupsd.conf.
        makeSchedulerFolders(root);
        writeCaptureBackend(root);
        writeSchedulerConfiguration(root);

        m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
        // -f keeps cupsd in the foreground as a child of m_cupsd, so it can be stopped by its PID.
        m_cupsd.start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"),
                              root + QStringLiteral("/conf/cupsd.conf"), QStringLiteral("-s"),
                              root + QStringLiteral("/conf/cups-files.conf")});
        // A started process need not be listening yet, which is why addCaptureQueue retries.
        if (!m_cupsd.waitForStarted(10000))
            return QStringLiteral("cupsd did not start: ") + m_cupsd.errorString();
        // Clients of this process and its children use the private scheduler.
        qputenv("CUPS_SERVER", m_socket.toLocal8Bit());
        return addCaptureQueue(lpadmin);
    }

    // The scheduler's folders under root, its programs linked from the system's, and the jobs
    // folder the backend (run as another user) writes to.
    void makeSchedulerFolders(const QString &root)
    {
        // The root is 0755 so that processes running as another user can reach the folders below
        // it.
        QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                        QFile::ExeOther);
        for (const char *sub :
             {"conf", "bin/backend", "spool/tmp", "cache", "state", "log", "jobs"})
            QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub));
        // ServerBin points at root/bin, so the system's daemon, filter and cgi-bin programs are
        // linked in beside the private backend folder.
        for (const char *link : {"daemon", "filter", "cgi-bin"})
            QFile::link(QStringLiteral("/usr/lib/cups/") + QLatin1String(link),
                        root + QStringLiteral("/bin/") + QLatin1String(link));
        m_socket = root + QStringLiteral("/cups.sock");
        m_jobs = root + QStringLiteral("/jobs");
        // The jobs folder is 0777 because the backend may run as a different user from the test.
        QFile::setPermissions(m_jobs, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
    }

    // The backend keeps the job's file and its arguments (job, user, title, copies, options).
    static void writeCaptureBackend(const QString &root)
    {
        // Called with no arguments, the backend prints its device line for discovery. For a job,
        // it strips "capture:" from DEVICE_URI to find the jobs folder and writes the arguments to
        // a .part file. It copies the job from file $6 or stdin, and renames the .part file only
        // after the PDF is complete. A test that sees job-N.args can therefore read a whole PDF.
        writeText(root + QStringLiteral("/bin/backend/capture"),
                  QStringLiteral("#!/bin/sh\n"
                                 "if [ $# -eq 0 ]; then echo 'direct capture \"Unknown\" "
                                 "\"Capture\"'; exit 0; fi\n"
                                 "dir=${DEVICE_URI#capture:}\n"
                                 "printf '%s\\n' \"$1\" \"$2\" \"$3\" \"$4\" \"$5\" > "
                                 "\"$dir/job-$1.args.part\"\n"
                                 "if [ -n \"$6\" ]; then cat \"$6\"; else cat; fi > "
                                 "\"$dir/job-$1.pdf\"\n"
                                 "mv \"$dir/job-$1.args.part\" \"$dir/job-$1.args\"\n"),
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // cupsd.conf (the socket, anyone may do anything) and cups-files.conf (everything under
    // root).
    void writeSchedulerConfiguration(const QString &root) const
    {
        // %1 is the socket path, so the scheduler listens only on that Unix socket. Every location
        // and operation is open, so lpadmin needs no authentication.
        writeText(root + QStringLiteral("/conf/cupsd.conf"),
                  QStringLiteral("Listen %1\nLogLevel warn\nWebInterface No\nBrowsing No\n"
                                 "DefaultAuthType None\n"
                                 "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                 "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                                 "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                 "  </Limit>\n</Policy>\n")
                      .arg(m_socket));
        // Every writable path is under root. DataDir stays at the system's CUPS data so that
        // standard files are found.
        writeText(root + QStringLiteral("/conf/cups-files.conf"),
                  QStringLiteral("ServerRoot %1/conf\nServerBin %1/bin\nDataDir /usr/share/cups\n"
                                 "RequestRoot %1/spool\nCacheDir %1/cache\nStateDir %1/state\n"
                                 "ErrorLog %1/log/error_log\nAccessLog %1/log/access_log\n"
                                 "PageLog %1/log/page_log\nTempDir %1/spool/tmp\n"
                                 "FileDevice Yes\nSandboxing Relaxed\n")
                      .arg(root));
    }

    // Adds the capture queue as soon as the starting scheduler takes it; the reason when it
    // does not.
    QString addCaptureQueue(const QString &lpadmin)
    {
        int code = -1;
        QString out;
        QDeadlineTimer deadline(20000);
        // Retries lpadmin for up to 20 seconds while the scheduler comes up. If cupsd exits first,
        // its output and error log are returned at once.
        while (!deadline.hasExpired()) {
            if (m_cupsd.state() != QProcess::Running)
                return QStringLiteral("cupsd stopped: ") + QString::fromUtf8(m_cupsd.readAll()) +
                       log();
            // -E enables the queue and lets it accept jobs. The device URI carries the jobs folder
            // for the backend.
            out = run(lpadmin,
                      {QStringLiteral("-p"), QStringLiteral("capture"), QStringLiteral("-E"),
                       QStringLiteral("-v"), QStringLiteral("capture:") + m_jobs},
                      &code);
            if (code == 0) return {};
            // Acts as a pause of up to 200 ms between attempts that wakes early if cupsd writes
            // output.
            m_cupsd.waitForReadyRead(200);
        }
        return QStringLiteral("the private scheduler did not take the queue: ") + out + log();
    }

    QString log() const
    {
        QFile f(m_dir->path() + QStringLiteral("/log/error_log"));
        // Only the last 2000 bytes are returned. A missing log gives an empty string.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().right(2000)) : QString();
    }

    QString pageText(const QString &pdf, int page)
    {
        // -f and -l both equal page, so only that page's text is written to stdout ("-").
        return run(QStringLiteral("pdftotext"),
                   {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                    QString::number(page), pdf, QStringLiteral("-")});
    }

private slots:
    void initTestCase()
    {
        installFontSubstitutions();
        // Failures become a skip reason instead of failing the test.
        m_skip = startScheduler();
    }

    void cleanupTestCase()
    {
        if (m_cupsd.state() == QProcess::Running) {
            m_cupsd.terminate(); // SIGTERM to our own scheduler, by its PID
            // If SIGTERM has no effect within 10 seconds, the scheduler is killed.
            if (!m_cupsd.waitForFinished(10000)) m_cupsd.kill();
        }
        // Drops any printer list a test installed.
        appPrinter().setPrinterList(nullptr);
    }

    void printsTwoCopiesThroughCups()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(QStringLiteral("private CUPS scheduler not available: ") + m_skip));
        QTemporaryDir app;
        appState().appDir = app.path();
        appState().options.isPrintSoftMess = true;
        ScriptedPrompter prompter;
        FixedReportSource source(sampleReportEntries());
        // Passing nullptr uses Qt's real printers, which through CUPS_SERVER see only the private
        // scheduler.
        appPrinter().setPrinterList(nullptr); // Qt's own printers: the private queue and PDF

        // On failure, the printer names Qt does see are shown.
        QVERIFY2(appPrinter().printers().printerNames().contains(QStringLiteral("capture")),
                 qPrintable(appPrinter().printers().printerNames().join(QLatin1Char(','))));
        // The scripted dialog answer picks the capture queue with no output file, all pages and
        // two copies.
        prompter.printAnswers.enqueue([](Prompter::PrintRequest &r) {
            r.printer = QStringLiteral("capture");
            r.outputFile.clear();
            r.allPages = true;
            r.copies = 2;
        });
        FakeReport report;
        report.source = &source;
        FilePrint(&report);
        // No prompted messages means the print ran without an error dialog.
        QCOMPARE(prompter.messageTexts(), QStringList());

        // A fresh scheduler numbers its first job 1.
        const QString args = m_jobs + QStringLiteral("/job-1.args");
        const QString pdf = m_jobs + QStringLiteral("/job-1.pdf");
        // The args file is renamed only after the PDF is written, so waiting for it also waits for
        // the PDF. The scheduler log is shown on timeout.
        QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(args), qPrintable(log()), 30000);
        QFile f(args);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The lines are the backend's $1 to $5: job, user, title, copies, options. Index 2 is
        // therefore the title and index 3 the copies.
        const QStringList argv = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        QCOMPARE(argv.value(2), report.addressText);  // the job's title
        QCOMPARE(argv.value(3), QStringLiteral("1")); // copies are in the document

        const QString info = run(QStringLiteral("pdfinfo"), {pdf});
        // Two copies of a two-page report (cover and form) give four pages.
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+4\\n"))),
                 qPrintable(info));
        QVERIFY2(info.contains(QStringLiteral("Title:           ") + report.addressText),
                 qPrintable(info));
        // Cover, form, cover, form.
        for (int page = 1; page <= 4; ++page) {
            const QString text = pageText(pdf, page);
            // Odd pages are covers and even pages are forms, because each copy repeats cover then
            // form.
            const bool cover = page % 2 == 1;
            QVERIFY2(text.contains(QStringLiteral("房屋地址：")) == cover, qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("结构类型")) == !cover, qPrintable(text));
            // Every page must contain this text, whether it is a cover or a form.
            QVERIFY2(text.contains(QStringLiteral("杭州市房屋安全鉴定所")), qPrintable(text));
        }
    }
};

QTEST_MAIN(TestCups)
#include "tst_cups.moc"
