#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

// Root writes through file permissions, so a check of a write-protected file or folder proves
// nothing as root (and CI runs as root). There the current test function, with its data row,
// runs again in a child process as the unprivileged user "nobody", and the child's result is
// the test's. Returns true when the check ran that way: the caller returns at once.
inline bool rerunUnprivileged()
{
    if (::geteuid() != 0) return false;
    QTemporaryDir home; // the child's home and temporary folder
    QFile::setPermissions(home.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                           QFileDevice::WriteOther | QFileDevice::ExeOther);
    QString function = QString::fromLatin1(QTest::currentTestFunction());
    if (const char *tag = QTest::currentDataTag())
        function += QLatin1Char(':') + QString::fromUtf8(tag);
    // A copy of the test program in that folder: the build may lie where that user cannot go.
    const QString program = home.filePath(QStringLiteral("unprivileged-test"));
    if (!QFile::copy(QCoreApplication::applicationFilePath(), program) ||
        !QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                            QFileDevice::ExeOther)) {
        QTest::qFail("the test program could not be copied for the unprivileged user", __FILE__,
                     __LINE__);
        return true;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"HOME", "TMPDIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                             "XDG_RUNTIME_DIR"})
        env.insert(QString::fromLatin1(name), home.path());
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                 QStringLiteral("--clear-groups"), program, function});
    if (!child.waitForFinished(120000)) {
        QTest::qFail("the check as an unprivileged user did not finish", __FILE__, __LINE__);
        return true;
    }
    const QString output = QString::fromUtf8(child.readAll());
    // It must have run the check, not skipped it again.
    const bool passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                        output.contains(QStringLiteral("PASS   : ")) &&
                        !output.contains(QStringLiteral("SKIP   : "));
    if (!passed)
        QTest::qFail(qPrintable(QStringLiteral("as the unprivileged user:\n") + output), __FILE__,
                     __LINE__);
    return true;
}
