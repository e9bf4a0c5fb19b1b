// One program per user and display, tried with real program processes: a second start hands its
// files over and ends; a socket left by a killed program does not keep the next one from starting.
#include "IniFile.h"
#include "ReportDatabase.h"
#include "SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using Outcome = SingleInstance::Outcome;

class TestSingleInstance : public QObject
{
    Q_OBJECT

    // On the build's file system, so the program can be linked rather than copied.
    std::unique_ptr<QTemporaryDir> m_rootDir;
    QDir m_root;
    QString m_program;
    QString m_runtime;
    QString m_socket;
    std::vector<std::unique_ptr<QProcess>> m_processes;

    // A program of its own in a folder of its own, which it also keeps its files in.
    void installProgram()
    {
        m_rootDir = std::make_unique<QTemporaryDir>(
            QDir(QStringLiteral(LUMAREL_TEST_BUILD_DIR)).filePath(QStringLiteral("si-XXXXXX")));
        QVERIFY(m_rootDir->isValid());
        m_root = QDir(m_rootDir->path());
        const QString folder = m_root.filePath(QStringLiteral("program"));
        QVERIFY(QDir().mkpath(folder));
        m_program = folder + QStringLiteral("/lumarel");
        const QByteArray from = QFile::encodeName(QStringLiteral(LUMAREL_PROGRAM));
        if (::link(from.constData(), QFile::encodeName(m_program).constData()) != 0)
            QVERIFY(QFile::copy(QStringLiteral(LUMAREL_PROGRAM), m_program));
        QVERIFY(QFile::link(QStringLiteral(LUMAREL_APPDIR "/Resource"),
                            folder + QStringLiteral("/Resource")));
        m_runtime = m_root.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(m_runtime));
        QVERIFY(QFile::setPermissions(m_runtime,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        m_socket = m_runtime + QStringLiteral("/lumarel-%1-offscreen.socket").arg(::getuid());
    }

    QString dataFile(const QString &name) const
    {
        return m_root.filePath(QStringLiteral("program/Data/") + name);
    }

    QProcess *start(const QStringList &arguments)
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_root.filePath(QStringLiteral("data")));
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(m_root.filePath(QStringLiteral("program/Data")));
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(m_program, arguments);
        m_processes.push_back(std::move(p));
        return m_processes.back().get();
    }

    // What the program listening now says about the files (it opens those it has not open).
    QStringList ask(const QStringList &paths)
    {
        QList<Outcome> outcomes;
        if (!SingleInstance::sendFiles(m_socket, paths, &outcomes, 20000))
            return {QStringLiteral("no answer")};
        QStringList said;
        for (Outcome o : outcomes)
            said << QString::fromLatin1(o == Outcome::Opened        ? "opened"
                                        : o == Outcome::AlreadyOpen ? "open"
                                                                    : "not opened");
        return said;
    }

private slots:
    void cleanup()
    {
        for (auto &p : m_processes) {
            p->kill();
            p->waitForFinished(5000);
        }
        m_processes.clear();
        m_rootDir.reset();
    }

    void secondStartHandsItsFilesOver()
    {
        installProgram();
        QVERIFY(QDir().mkpath(m_root.filePath(QStringLiteral("program/Data"))));
        const QString last = dataFile(QStringLiteral("last.had"));
        const QString given = dataFile(QStringLiteral("given.had"));
        reportdb::create(last);
        reportdb::create(given);
        IniFile(m_root.filePath(QStringLiteral("program/config.ini")))
            .writeString(QStringLiteral("Commond"), QStringLiteral("OpenFileName"), last);

        QProcess *first = start({});
        QVERIFY(first->waitForStarted());
        // Ready once it answers; it has opened the database closed last by then.
        QTRY_COMPARE_WITH_TIMEOUT(ask({last}), QStringList{QStringLiteral("open")}, 30000);

        // A double-click on a file (a path relative to the folder it starts in): the second
        // program ends at once, the first one has the file open.
        QProcess *second = start({QStringLiteral("given.had")});
        QVERIFY(second->waitForFinished(15000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(first->state(), QProcess::Running);
        QCOMPARE(ask({given, last}), (QStringList{QStringLiteral("open"), QStringLiteral("open")}));

        // The menu entry, no file: nothing opens twice, the second program ends.
        QProcess *third = start({});
        QVERIFY(third->waitForFinished(15000));
        QCOMPARE(third->exitCode(), 0);
        QCOMPARE(first->state(), QProcess::Running);
    }

    void socketOfAKilledProgramIsTakenOver()
    {
        installProgram();
        QVERIFY(QDir().mkpath(m_root.filePath(QStringLiteral("program/Data"))));
        const QString file = dataFile(QStringLiteral("a.had"));
        reportdb::create(file);

        QProcess *crashed = start({});
        QVERIFY(crashed->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(SingleInstance::sendFiles(m_socket, {}), 30000);
        crashed->kill();
        QVERIFY(crashed->waitForFinished(5000));
        QVERIFY(QFileInfo::exists(m_socket)); // left behind

        QProcess *next = start({file});
        QVERIFY(next->waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(ask({file}), QStringList{QStringLiteral("open")}, 30000);
        QCOMPARE(next->state(), QProcess::Running);
    }

    // The socket belongs to the user and the display; a test or a second desktop of the same
    // user sets its own runtime folder or display.
    void socketPerUserAndDisplay()
    {
        QTemporaryDir runtime;
        QVERIFY(QFile::setPermissions(runtime.path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        QCOMPARE(SingleInstance::socketPath(),
                 runtime.path() + QStringLiteral("/lumarel-%1-offscreen.socket").arg(::getuid()));
        qunsetenv("XDG_RUNTIME_DIR");
        QVERIFY(!SingleInstance::sendFiles(runtime.filePath(QStringLiteral("none.socket")), {}));
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
