#include "AppError.h"
#include "ServerDatabase.h"
#include "Sql.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QtTest>

// lumarel --init-server as an administrator runs it: a real program process against the test
// server (the private cluster the test command starts, its socket folder in LUMAREL_TEST_PGHOST),
// and the server addresses it takes.
namespace {

const char *const TestDatabase = "lumarel_initserver";

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

Run runProgram(const QStringList &arguments)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.remove(QStringLiteral("DISPLAY")); // needs none
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(LUMAREL_PROGRAM),
            QStringList{QStringLiteral("--init-server")} + arguments);
    if (!p.waitForFinished(60000)) return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

class TestInitServer : public QObject
{
    Q_OBJECT

    QString m_url;

private slots:
    void initTestCase()
    {
        const QString host = qEnvironmentVariable("LUMAREL_TEST_PGHOST");
        if (host.isEmpty()) return;
        serverdb::Address postgres;
        postgres.host = host;
        postgres.database = QStringLiteral("postgres");
        postgres.user = QStringLiteral("postgres");
        const sql::Connection c = serverdb::connect(postgres, QStringLiteral("setup"));
        sql::execUnprepared(c.database(), QStringLiteral("drop database if exists %1 with (force)")
                                              .arg(QLatin1String(TestDatabase)));
        sql::execUnprepared(c.database(),
                            QStringLiteral("create database %1").arg(QLatin1String(TestDatabase)));
        m_url = QStringLiteral("postgresql://postgres@/%1?host=%2")
                    .arg(QLatin1String(TestDatabase),
                         QString::fromLatin1(QUrl::toPercentEncoding(host, "/")));
    }

    void readsServerAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<int>("year");
        QTest::newRow("host and port") << "postgresql://zhang@db.office:5433/jianding"
                                       << "db.office" << 5433 << "jianding"
                                       << "zhang"
                                       << "" << false << 0;
        QTest::newRow("socket folder, year, encrypted")
            << "postgres://admin:p%40ss%2Fw@/office?host=/run/postgresql&year=2024&sslmode=require"
            << "/run/postgresql" << 5432 << "office"
            << "admin"
            << "p@ss/w" << true << 2024;
    }
    void readsServerAddresses()
    {
        QFETCH(QString, url);
        int year = -1;
        const serverdb::Address a = serverdb::fromUrl(url, &year);
        QTEST(a.host, "host");
        QTEST(a.port, "port");
        QTEST(a.database, "database");
        QTEST(a.user, "user");
        QTEST(a.password, "password");
        QTEST(a.tls, "tls");
        QTEST(year, "year");
    }

    void refusesWhatIsNoServerAddress_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a file") << "/tmp/2024.had"
                                << "不是数据库服务器的地址";
        QTest::newRow("no database") << "postgresql://db.office/"
                                     << "没有数据库的名称";
        QTest::newRow("a year with a name in it") << "postgresql://db/o?year=2024;drop"
                                                  << "不是有效的鉴定年份";
        QTest::newRow("a year out of range") << "postgresql://db/o?year=20245"
                                             << "不是有效的鉴定年份";
    }
    void refusesWhatIsNoServerAddress()
    {
        QFETCH(QString, url);
        QFETCH(QString, reason);
        int year = 0;
        try {
            serverdb::fromUrl(url, &year);
            QFAIL("an address was taken");
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
        }
    }

    void createsYearsOnceWithRolesAndGrants()
    {
        if (m_url.isEmpty())
            QSKIP("LUMAREL_TEST_PGHOST is not set: no test server (scripts/test.sh starts one)");
        const Run made = runProgram({m_url, QStringLiteral("2024"), QStringLiteral("2025")});
        QVERIFY2(made.exitCode == 0, qPrintable(made.err));
        QVERIFY2(made.out.contains(QStringLiteral("建立鉴定年份 2025")), qPrintable(made.out));

        serverdb::Address a = serverdb::fromUrl(m_url);
        const sql::Connection c = serverdb::connect(a, QStringLiteral("look"));
        QCOMPARE(serverdb::years(c.database()), (QList<int>{2024, 2025}));
        QSqlQuery grants = sql::exec(
            c.database(),
            QStringLiteral("select has_table_privilege('lumarel_viewers', 'y2024.projecttab', "
                           "'UPDATE'), has_table_privilege('lumarel_appraisers', "
                           "'y2024.projecttab', 'UPDATE'), has_table_privilege("
                           "'lumarel_appraisers', 'y2024.audit', 'INSERT')"));
        QVERIFY(grants.next());
        QCOMPARE(grants.value(0).toBool(), false);
        QCOMPARE(grants.value(1).toBool(), true);
        QCOMPARE(grants.value(2).toBool(), false); // the audit trail is the server's own

        // A year that exists is left as it is, and said so.
        sql::exec(c.database(),
                  QStringLiteral("insert into y2024.projecttab (fileno) values ('A')"));
        const Run again = runProgram({m_url, QStringLiteral("2024")});
        QCOMPARE(again.exitCode, 1);
        QVERIFY2(again.err.contains(QStringLiteral("已有鉴定年份 2024")), qPrintable(again.err));
        QSqlQuery kept =
            sql::exec(c.database(), QStringLiteral("select count(*) from y2024.projecttab"));
        QVERIFY(kept.next());
        QCOMPARE(kept.value(0).toInt(), 1);

        const Run bad = runProgram({m_url, QStringLiteral("y2024; drop schema y2024")});
        QCOMPARE(bad.exitCode, 1);
        QVERIFY2(bad.err.contains(QStringLiteral("不是有效的鉴定年份")), qPrintable(bad.err));
        QCOMPARE(serverdb::years(c.database()), (QList<int>{2024, 2025}));
    }

    // "加密连接" (or sslmode=require in an address) asks for TLS, and the server serves the
    // connection encrypted: a cluster of the test command's script with a certificate of its
    // own, reached over TCP.
    void encryptedConnectionIsEncrypted()
    {
        const QString script = qEnvironmentVariable("LUMAREL_TEST_PGSCRIPT");
        if (script.isEmpty())
            QSKIP("LUMAREL_TEST_PGSCRIPT is not set: the test command's cluster script starts "
                  "the encrypted server");
        QProcess start;
        start.start(QStringLiteral("bash"),
                    {script, QStringLiteral("start"), QStringLiteral("--tls")});
        QVERIFY(start.waitForFinished(180000));
        QVERIFY2(start.exitCode() == 0, start.readAllStandardError().constData());
        const QString folder = QString::fromLocal8Bit(start.readAllStandardOutput()).trimmed();
        const auto stop = qScopeGuard([&] {
            QProcess::execute(QStringLiteral("bash"), {script, QStringLiteral("stop"), folder});
        });
        QFile portFile(folder + QStringLiteral("/port"));
        QVERIFY(portFile.open(QIODevice::ReadOnly));
        const int port = portFile.readAll().trimmed().toInt();
        QVERIFY(port > 0);

        serverdb::Address chosen;
        chosen.host = QStringLiteral("127.0.0.1");
        chosen.port = port;
        chosen.database = QStringLiteral("postgres");
        chosen.user = QStringLiteral("postgres");
        chosen.tls = true;
        const serverdb::Address typed = serverdb::fromUrl(
            QStringLiteral("postgresql://postgres@127.0.0.1:%1/postgres?sslmode=require")
                .arg(port));
        QVERIFY(typed.tls);
        for (const serverdb::Address &a : {chosen, typed}) {
            const sql::Connection c = serverdb::connect(a, QStringLiteral("tls"));
            QSqlQuery q = sql::exec(c.database(), QStringLiteral("select ssl from pg_stat_ssl "
                                                                 "where pid = pg_backend_pid()"));
            QVERIFY(q.next());
            QVERIFY(q.value(0).toBool());
        }
    }
};

QTEST_GUILESS_MAIN(TestInitServer)
#include "tst_initserver.moc"
