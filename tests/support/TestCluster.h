#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The test command's private database server: its script stops ("kill") or starts ("restart")
// it again, for the tests of what a lost server does. False when the tests run without it.
inline bool testCluster(const QString &what)
{
    const QString script = qEnvironmentVariable("LUMAREL_TEST_PGSCRIPT");
    const QString folder = qEnvironmentVariable("LUMAREL_TEST_PGCLUSTER");
    if (script.isEmpty() || folder.isEmpty()) return false;
    return QProcess::execute(QStringLiteral("bash"), {script, what, folder}) == 0;
}
