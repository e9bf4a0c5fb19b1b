#pragma once

#include "ServerDatabase.h"
#include "Sql.h"

#include <QProcess>
#include <QSqlQuery>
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

// Drops and creates the database `name` on the server of `maintenance` (an address of its
// "postgres" database), for a suite that starts from nothing.
inline void recreateTestDatabase(const serverdb::Address &maintenance, const QString &name)
{
    const sql::Connection postgres = serverdb::connect(maintenance, QStringLiteral("setup"));
    sql::execUnprepared(postgres.database(),
                        QStringLiteral("drop database if exists %1 with (force)").arg(name));
    sql::execUnprepared(postgres.database(), QStringLiteral("create database %1").arg(name));
}

// A login role of the test server in a group role (appraisers or viewers), made once.
inline void makeLoginRole(const QSqlDatabase &db, const char *user, const char *group)
{
    QSqlQuery has = sql::exec(db, QStringLiteral("select 1 from pg_roles where rolname = :r"),
                              {{QStringLiteral("r"), QLatin1String(user)}});
    if (!has.next())
        sql::execUnprepared(db, QStringLiteral("create role %1 login in role %2")
                                    .arg(QLatin1String(user), QLatin1String(group)));
}
