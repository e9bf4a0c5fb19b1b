/*
 * Tests the lumarel server setup from two sides: parsing of server addresses by serverdb::fromUrl,
 * and runs of the built program with --init-server or --upgrade-server against a live PostgreSQL
 * test cluster. initTestCase recreates a scratch database and stores its address in m_url, and
 * every server test skips when that is empty, so the parsing tests still run without a cluster.
 * Each server test builds or strips a year schema itself, runs the program through runProgram, and
 * then checks the schema, the grants, the data and the audit table over a connection of its own.
 * One test starts a separate TLS cluster through a script and stops it again with a scope guard.
 */
#include "AppError.h"
#include "ServerDatabase.h"
#include "Sql.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

// lumarel --init-server as an administrator runs it: a real program process against the test
// server (the private cluster the test command starts, its socket folder in LUMAREL_TEST_PGHOST),
// and the server addresses it takes.
namespace {

// The scratch database that initTestCase drops and recreates; it is named both in m_url and in the
// pg_dump and pg_restore arguments, so all of them must use this one name.
const char *const TestDatabase = "lumarel_initserver";

// The result of one program run: exit code plus stdout and stderr decoded as UTF-8.
struct Run
{
    // Stays -1 when the run times out or the process crashes, so a test that expects 0 or 1 fails
    // rather than passing by default.
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the program built into the test and waits for it. arguments follow the command, which
// defaults to --init-server, so a call with {url, "2024"} runs "--init-server url 2024".
Run runProgram(const QStringList &arguments, const char *command = "--init-server")
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A fixed UTF-8 locale keeps the program's Chinese messages in the encoding that fromUtf8
    // below expects.
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.remove(QStringLiteral("DISPLAY")); // needs none
    p.setProcessEnvironment(env);
    // LUMAREL_PROGRAM is a macro holding the path of the program under test; the process is
    // started directly, with no shell, so arguments reach it unsplit.
    p.start(QStringLiteral(LUMAREL_PROGRAM), QStringList{QLatin1String(command)} + arguments);
    // After 60 s the run counts as failed and returns a default Run with exit code -1 and empty
    // output.
    if (!p.waitForFinished(60000)) return {};
    // A crash counts as -1, so it can never match the 0 or 1 the tests expect.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

// Test slots run in declaration order. m_url stays empty unless initTestCase found a test cluster,
// and every server test checks it before it touches the server.
class TestInitServer : public QObject
{
    Q_OBJECT

    QString m_url;

private slots:
    void initTestCase()
    {
        // The socket folder of the test cluster; with no value only the address-parsing tests do
        // anything.
        const QString host = qEnvironmentVariable("LUMAREL_TEST_PGHOST");
        if (host.isEmpty()) return;
        serverdb::Address postgres;
        postgres.host = host;
        postgres.database = QStringLiteral("postgres");
        postgres.user = QStringLiteral("postgres");
        // Connects as the postgres superuser to the maintenance database, because the scratch
        // database cannot be dropped while connected to it.
        const sql::Connection c = serverdb::connect(postgres, QStringLiteral("setup"));
        // "with (force)" ends any sessions left open on the old database, so an earlier aborted
        // run cannot block the drop.
        sql::execUnprepared(c.database(), QStringLiteral("drop database if exists %1 with (force)")
                                              .arg(QLatin1String(TestDatabase)));
        sql::execUnprepared(c.database(),
                            QStringLiteral("create database %1").arg(QLatin1String(TestDatabase)));
        // The socket folder goes into the host query parameter with "/" left unencoded, so a
        // folder such as /tmp/pg stays /tmp/pg while spaces and other characters become percent
        // escapes.
        m_url = QStringLiteral("postgresql://postgres@/%1?host=%2")
                    .arg(QLatin1String(TestDatabase),
                         QString::fromLatin1(QUrl::toPercentEncoding(host, "/")));
    }

    // Each row lists an address and the fields fromUrl must produce; an empty password, false tls
    // and year 0 are what the test expects when the address names none of them.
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
        // No port is given here, so the expected 5432 is the default; the password p%40ss%2Fw must
        // decode to p@ss/w, and sslmode=require must turn into tls true.
        QTest::newRow("socket folder, year, encrypted")
            << "postgres://admin:p%40ss%2Fw@/office?host=/run/postgresql&year=2024&sslmode=require"
            << "/run/postgresql" << 5432 << "office"
            << "admin"
            << "p@ss/w" << true << 2024;
    }
    void readsServerAddresses()
    {
        QFETCH(QString, url);
        // Starts at -1 so the check sees whether fromUrl wrote the year; the first row expects 0
        // even though the address carries no year.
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

    // Each row pairs an input with a fragment of the message fromUrl must throw: a file path, an
    // address with no database name, and two bad year values.
    void refusesWhatIsNoServerAddress_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a file") << "/tmp/2024.had"
                                << "不是数据库服务器的地址";
        QTest::newRow("no database") << "postgresql://db.office/"
                                     << "没有数据库的名称";
        // Letters and punctuation after the digits must make the year invalid, not be cut off
        // after 2024.
        QTest::newRow("a year with a name in it") << "postgresql://db/o?year=2024;drop"
                                                  << "不是有效的鉴定年份";
        // Five digits is outside what counts as a year, so 20245 is refused even though it is
        // numeric.
        QTest::newRow("a year out of range") << "postgresql://db/o?year=20245"
                                             << "不是有效的鉴定年份";
    }
    void refusesWhatIsNoServerAddress()
    {
        QFETCH(QString, url);
        QFETCH(QString, reason);
        int year = 0;
        // Reaching QFAIL means fromUrl accepted the input; only an AppError whose message holds
        // the expected fragment passes the test.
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
        // Creates years 2024 and 2025 in one run; the message checked below must name the second
        // year, not only the first.
        const Run made = runProgram({m_url, QStringLiteral("2024"), QStringLiteral("2025")});
        QVERIFY2(made.exitCode == 0, qPrintable(made.err));
        QVERIFY2(made.out.contains(QStringLiteral("建立鉴定年份 2025")), qPrintable(made.out));

        serverdb::Address a = serverdb::fromUrl(m_url);
        const sql::Connection c = serverdb::connect(a, QStringLiteral("look"));
        // Both years must now be listed, in ascending order.
        QCOMPARE(serverdb::years(c.database()), (QList<int>{2024, 2025}));
        // Checks the three privilege cases in one row: viewers may not update reports, appraisers
        // may, and not even appraisers may insert into the audit table.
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

        // A year that exists is left as it is and said so; the others of the call go on.
        sql::exec(c.database(),
                  QStringLiteral("insert into y2024.projecttab (fileno) values ('A')"));
        // 2024 now holds one report and is asked for again together with the new 2026; the run
        // must still exit 0 and report 2024 at version 4 without change.
        const Run again = runProgram({m_url, QStringLiteral("2024"), QStringLiteral("2026")});
        QVERIFY2(again.exitCode == 0, qPrintable(again.err));
        QVERIFY2(again.out.contains(QStringLiteral("已有鉴定年份 2024（第 4 版），没有改动")),
                 qPrintable(again.out));
        QVERIFY2(again.out.contains(QStringLiteral("建立鉴定年份 2026")), qPrintable(again.out));
        QSqlQuery kept =
            sql::exec(c.database(), QStringLiteral("select count(*) from y2024.projecttab"));
        // A count of 1 shows the inserted report survived the second run, so an existing year is
        // neither rebuilt nor emptied.
        QVERIFY(kept.next());
        QCOMPARE(kept.value(0).toInt(), 1);
        QCOMPARE(serverdb::years(c.database()), (QList<int>{2024, 2025, 2026}));
        // Drops 2026 so later checks and tests see only 2024 and 2025.
        sql::execUnprepared(c.database(), QStringLiteral("drop schema y2026 cascade"));

        // A year argument with SQL text in it must be refused with exit code 1 before anything
        // runs; the year list after the run is still {2024, 2025}, so y2024 was not dropped.
        const Run bad = runProgram({m_url, QStringLiteral("y2024; drop schema y2024")});
        QCOMPARE(bad.exitCode, 1);
        QVERIFY2(bad.err.contains(QStringLiteral("不是有效的鉴定年份")), qPrintable(bad.err));
        QCOMPARE(serverdb::years(c.database()), (QList<int>{2024, 2025}));
    }

    // A user who may not create schemas or roles is told which rights are missing, not that
    // it may only look.
    void namesTheRightsAUserLacks()
    {
        if (m_url.isEmpty()) QSKIP("LUMAREL_TEST_PGHOST is not set: no test server");
        // Connects as postgres so it can create the role.
        const sql::Connection c = serverdb::connect(serverdb::fromUrl(m_url), QStringLiteral("r"));
        // Drops the role first so reruns against the same cluster do not fail on an existing role.
        sql::execUnprepared(c.database(), QStringLiteral("drop role if exists clerk"));
        // The role may log in but holds no other rights, so creating schemas and roles is denied
        // to it.
        sql::execUnprepared(c.database(), QStringLiteral("create role clerk login"));
        // Copies m_url with only the user changed, so the program connects to the same database as
        // clerk.
        const Run refused = runProgram(
            {QString(m_url).replace(QStringLiteral("postgres@"), QStringLiteral("clerk@")),
             QStringLiteral("2031"), QStringLiteral("2032")});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(QStringLiteral("CREATE")), qPrintable(refused.err));
        QVERIFY2(!refused.err.contains(QStringLiteral("只能查看")), qPrintable(refused.err));
        // Two years were asked for and each must get its own message about missing rights, hence
        // exactly two.
        QCOMPARE(refused.err.count(QStringLiteral("缺少")), 2); // each year told
        // The refusal must leave no half-built year behind.
        QVERIFY(!serverdb::years(c.database()).contains(2031));
    }

    // A year of the first version (calculation rows filed under report numbers) is upgraded by
    // --init-server in one go: each row goes to the report with its number, a copy to each
    // further report with that number, rows of no report stay, and the audit is kept.
    void upgradesAYearOfTheFirstVersion()
    {
        if (m_url.isEmpty()) QSKIP("LUMAREL_TEST_PGHOST is not set: no test server");
        const sql::Connection c = serverdb::connect(serverdb::fromUrl(m_url), QStringLiteral("u"));
        const QSqlDatabase db = c.database();
        sql::execUnprepared(db, QStringLiteral("drop schema if exists y2027 cascade"));
        // initYear builds the year at the current version; the statements below strip it back to
        // the first version's form, without report links, gradings or photos, and with one
        // audit_row trigger on both tables.
        serverdb::initYear(db, 2027);
        // The first version's form of the year.
        for (const char *statement : {
                 "drop table y2027.reportphoto",
                 "alter table y2027.audit drop column old_photo",
                 "drop function y2027.audit_photo() cascade",
                 "drop table y2027.reportgrading",
                 "alter table y2027.audit drop column old_grading",
                 "drop function y2027.audit_grading() cascade",
                 "drop function y2027.audit_report() cascade",
                 "drop function y2027.audit_calcudata() cascade",
                 "alter table y2027.calcudata drop column report_id",
                 "alter table y2027.audit drop column old_calcudata, drop column txid",
                 "create function y2027.audit_row() returns trigger language plpgsql security "
                 "definer set search_path = y2027, pg_temp as $$ begin if tg_op = 'INSERT' then "
                 "insert into y2027.audit (tab, op, row_id, file_no) values (tg_table_name, "
                 "tg_op, new.rowid, new.fileno); return new; end if; insert into y2027.audit "
                 "(tab, op, row_id, file_no, old_row) values (tg_table_name, tg_op, old.rowid, "
                 "old.fileno, to_jsonb(old)); if tg_op = 'DELETE' then return old; end if; "
                 "return new; end $$",
                 "create trigger audit_row after insert or update or delete on y2027.projecttab "
                 "for each row execute function y2027.audit_row()",
                 "create trigger audit_row after insert or update or delete on y2027.calcudata "
                 "for each row execute function y2027.audit_row()",
                 "update y2027.lumarel_schema set version = 1",
                 "insert into y2027.projecttab (fileno, client) values ('A', '甲'), ('D', '丁一'), "
                 "('D', '丁二'), (null, '无号')",
                 "insert into y2027.calcudata (fileno, partnumber, componentname) values "
                 "('A', '1', '柱'), ('A', '2', '梁'), ('D', '1', '墙'), ('', '1', '板'), "
                 "('Z', '1', '屋架')",
             })
            sql::execUnprepared(db, QString::fromUtf8(statement));
        // Returns the first column of the first row, or an invalid QVariant when the query yields
        // no row.
        const auto value = [&](const QString &statement) {
            QSqlQuery q = sql::exec(db, statement);
            return q.next() ? q.value(0) : QVariant();
        };
        const int audited = value(QStringLiteral("select count(*) from y2027.audit")).toInt();
        // 4 report rows plus 5 calculation rows are inserted while the audit_row trigger is the
        // only trigger on those tables, one audit entry per insert, so 9.
        QCOMPARE(audited, 9);

        // Upgrading makes no year that is not there, and goes on to the next one.
        const Run upgraded =
            runProgram({m_url, QStringLiteral("2099"), QStringLiteral("2027")}, "--upgrade-server");
        QCOMPARE(upgraded.exitCode, 1);
        QVERIFY2(upgraded.err.contains(QStringLiteral("没有鉴定年份 2099")),
                 qPrintable(upgraded.err));
        QVERIFY(!serverdb::years(db).contains(2099));
        QVERIFY2(upgraded.out.contains(QStringLiteral("升级到第 4 版")), qPrintable(upgraded.out));
        QCOMPARE(value(QStringLiteral("select version from y2027.lumarel_schema")).toInt(), 4);
        // The upgrade creates the grading table but fills no gradings into it.
        QCOMPARE(value(QStringLiteral("select count(*) from y2027.reportgrading")).toInt(), 0);
        // Lists a report's calculation rows in insertion order, picked by client so the two
        // reports with file number D can be told apart.
        const QString rowsOf = QStringLiteral(
            "select string_agg(c.componentname, ',' order by c.rowid) from y2027.calcudata c "
            "join y2027.projecttab p on p.rowid = c.report_id where p.client = '%1'");
        // 'A' has two rows, both linked to its report. D's one row goes to the first D report and
        // a copy to the second, and the row with an empty file number goes to the report with no
        // file number.
        QCOMPARE(value(rowsOf.arg(QStringLiteral("甲"))).toString(), QStringLiteral("柱,梁"));
        QCOMPARE(value(rowsOf.arg(QStringLiteral("丁一"))).toString(), QStringLiteral("墙"));
        QCOMPARE(value(rowsOf.arg(QStringLiteral("丁二"))).toString(), QStringLiteral("墙"));
        QCOMPARE(value(rowsOf.arg(QStringLiteral("无号"))).toString(), QStringLiteral("板"));
        // Z matches no report, so its row stays with a null report_id instead of being dropped.
        QCOMPARE(value(QStringLiteral("select count(*) from y2027.calcudata where report_id is "
                                      "null and fileno = 'Z'"))
                     .toInt(),
                 1);
        // The upgrade moved and copied rows yet added no audit entry: the count stays at 9.
        QCOMPARE(value(QStringLiteral("select count(*) from y2027.audit")).toInt(), audited);

        // Upgraded, a change of a report's rows is audited with the rows as they were.
        sql::execUnprepared(db, QStringLiteral("update y2027.calcudata set componentname = '柱改' "
                                               "where componentname = '柱'"));
        // old_calcudata holds the report's rows as a JSON array, so ->0 is the first row before
        // the change, still named 柱.
        QCOMPARE(value(QStringLiteral("select old_calcudata->0->>'componentname' from "
                                      "y2027.audit order by id desc limit 1"))
                     .toString(),
                 QStringLiteral("柱"));
        // A second run with the default --init-server on the upgraded year must report no change.
        const Run again = runProgram({m_url, QStringLiteral("2027")});
        QVERIFY2(again.out.contains(QStringLiteral("没有改动")), qPrintable(again.out));
    }

    // A year of the second version (no grading table) is upgraded in one transaction: its
    // reports, rows and audit stay, its reports keep the 1999 method, and the audit keeps a
    // report's grading from then on.
    void upgradesAYearOfALaterVersion_data()
    {
        // The version the year is set back to; each row strips the year to that version's form
        // before upgrading.
        QTest::addColumn<int>("version");
        QTest::newRow("second") << 2;
        QTest::newRow("third") << 3;
    }
    void upgradesAYearOfALaterVersion()
    {
        QFETCH(int, version);
        if (m_url.isEmpty()) QSKIP("LUMAREL_TEST_PGHOST is not set: no test server");
        const sql::Connection c = serverdb::connect(serverdb::fromUrl(m_url), QStringLiteral("v2"));
        const QSqlDatabase db = c.database();
        sql::execUnprepared(db, QStringLiteral("drop schema if exists y2029 cascade"));
        serverdb::initYear(db, 2029);
        // What the fourth version added: the photos.
        QStringList older{
            QStringLiteral("drop table y2029.reportphoto"),
            QStringLiteral("alter table y2029.audit drop column old_photo"),
            QStringLiteral("drop function y2029.audit_photo() cascade"),
        };
        // Version 3 lacks only the photos; version 2 also loses the gradings, and its report audit
        // function is put back in a form that records no grading.
        if (version == 2) // and what the third added: the gradings
            for (const char *statement : {
                     "drop table y2029.reportgrading",
                     "alter table y2029.audit drop column old_grading",
                     "drop function y2029.audit_grading() cascade",
                     "create or replace function y2029.audit_report() returns trigger language "
                     "plpgsql security definer set search_path = pg_catalog, pg_temp as $$ begin "
                     "if tg_op = 'INSERT' then insert into y2029.audit (tab, op, row_id, file_no) "
                     "values ('projecttab', tg_op, new.rowid, new.fileno); return new; end if; "
                     "insert into y2029.audit (tab, op, row_id, file_no, old_row) values "
                     "('projecttab', tg_op, old.rowid, old.fileno, to_jsonb(old)); if tg_op = "
                     "'DELETE' then return old; end if; return new; end $$",
                 })
                older << QString::fromUtf8(statement);
        // The version number is set before the rows below are inserted, so those rows are written
        // and audited through the older triggers.
        older << QStringLiteral("update y2029.lumarel_schema set version = %1").arg(version);
        for (const char *statement : {
                 "insert into y2029.projecttab (fileno, client) values ('A', '甲'), ('B', '乙')",
                 "insert into y2029.calcudata (report_id, fileno, componentname) select rowid, "
                 "fileno, '柱' from y2029.projecttab",
                 "update y2029.projecttab set client = '甲改' where fileno = 'A'",
             })
            older << QString::fromUtf8(statement);
        // Stripping and seeding run in list order; the drops must come before the version update
        // and the inserts.
        for (const QString &statement : older)
            sql::execUnprepared(db, statement);
        const auto value = [&](const QString &statement) {
            QSqlQuery q = sql::exec(db, statement);
            return q.next() ? q.value(0) : QVariant();
        };
        const int audited = value(QStringLiteral("select count(*) from y2029.audit")).toInt();
        // Only one year is named here, so success shows in the upgrade message and the version
        // check, not in the exit code.
        const Run upgraded = runProgram({m_url, QStringLiteral("2029")}, "--upgrade-server");
        QVERIFY2(upgraded.out.contains(QStringLiteral("升级到第 4 版")), qPrintable(upgraded.err));
        QCOMPARE(value(QStringLiteral("select version from y2029.lumarel_schema")).toInt(), 4);
        // The upgrade may not add or drop audit entries, so the count taken before it must still
        // match.
        QCOMPARE(value(QStringLiteral("select count(*) from y2029.audit")).toInt(), audited);
        // Joins each report to its rows in report order; "甲改柱,乙柱" shows the renamed client of
        // report A kept its row and B kept its own.
        QCOMPARE(value(QStringLiteral("select string_agg(client || c.componentname, ',' order by "
                                      "p.rowid) from y2029.projecttab p join y2029.calcudata c "
                                      "on c.report_id = p.rowid"))
                     .toString(),
                 QStringLiteral("甲改柱,乙柱"));
        QCOMPARE(value(QStringLiteral("select count(*) from y2029.reportgrading")).toInt(), 0);
        // A grading changed without its report's row is audited as it was.
        sql::execUnprepared(db, QStringLiteral("insert into y2029.reportgrading select rowid, "
                                               "2016, 'B', '{}' from y2029.projecttab where "
                                               "fileno = 'A'"));
        sql::execUnprepared(db, QStringLiteral("update y2029.reportgrading set grade = 'C'"));
        // The old_grading column of the UPDATE entry must hold the grade as it was before the
        // change, B.
        QCOMPARE(value(QStringLiteral("select old_grading->>'grade' from y2029.audit where tab = "
                                      "'reportgrading' and op = 'UPDATE'"))
                     .toString(),
                 QStringLiteral("B"));
        // A photo's caption changed is audited with the photo it belongs to, not its bytes.
        sql::execUnprepared(db, QStringLiteral("insert into y2029.reportphoto (reportrow, "
                                               "position, caption, quarterturns, thumbnail, image) "
                                               "select rowid, 0, '裂缝', 0, '\\x01', '\\x02' "
                                               "from y2029.projecttab where fileno = 'A'"));
        sql::execUnprepared(db,
                            QStringLiteral("update y2029.reportphoto set caption = '墙体裂缝'"));
        // Joins the old caption to whether the old image is missing, so "裂缝true" means the old
        // caption was kept and the image bytes were not.
        QCOMPARE(value(QStringLiteral(
                           "select old_photo->>'caption' || (old_photo->'image' is null)::text "
                           "from y2029.audit where tab = 'reportphoto' and op = "
                           "'UPDATE'"))
                     .toString(),
                 QStringLiteral("裂缝true"));
        // Drops the test year so reruns and other tests start without it.
        sql::execUnprepared(db, QStringLiteral("drop schema y2029 cascade"));
    }

    // A year is backed up and restored with the server's own tools, as the manual says: every
    // report, calculation row and audit entry comes back.
    void backsUpAndRestoresAYear()
    {
        if (m_url.isEmpty()) QSKIP("LUMAREL_TEST_PGHOST is not set: no test server");
        const QString host = qEnvironmentVariable("LUMAREL_TEST_PGHOST");
        // The folder of pg_dump and pg_restore; LUMAREL_PG_BIN overrides the default path.
        const QString bin =
            qEnvironmentVariable("LUMAREL_PG_BIN", QStringLiteral("/usr/lib/postgresql/15/bin"));
        const sql::Connection c = serverdb::connect(serverdb::fromUrl(m_url), QStringLiteral("b"));
        const QSqlDatabase db = c.database();
        sql::execUnprepared(db, QStringLiteral("drop schema if exists y2028 cascade"));
        serverdb::initYear(db, 2028);
        // Twenty reports B1 to B20, one calculation row each, and then the delete of B3, so the
        // audit holds inserts and a delete whose old row must also survive the round trip.
        sql::execUnprepared(
            db, QStringLiteral("insert into y2028.projecttab (fileno, client) select 'B' || n, "
                               "'委托人' || n from generate_series(1, 20) n"));
        sql::execUnprepared(db, QStringLiteral("insert into y2028.calcudata (report_id, fileno, "
                                               "componentname) select rowid, fileno, '柱' from "
                                               "y2028.projecttab"));
        sql::execUnprepared(db, QStringLiteral("delete from y2028.projecttab where fileno = 'B3'"));
        // Three md5 hashes, one each for the reports, the rows and the audit, over the rows as
        // text in key order; equal strings before and after mean equal contents.
        const QString state = QStringLiteral(
            "select (select md5(string_agg(p::text, ';' order by rowid)) from y2028.projecttab p) "
            "|| (select md5(string_agg(c::text, ';' order by rowid)) from y2028.calcudata c) || "
            "(select md5(string_agg(a::text, ';' order by id)) from y2028.audit a)");
        QSqlQuery before = sql::exec(db, state);
        QVERIFY(before.next());
        const QString saved = before.value(0).toString();
        // Ends the query so it holds nothing open on the schema when it is dropped below.
        before.finish();

        // The dump lives in a temporary folder that is removed when dir goes out of scope at the
        // end of the test.
        QTemporaryDir dir;
        const QString dump = dir.filePath(QStringLiteral("y2028.dump"));
        // Connection arguments shared by both tools: the test socket folder, the postgres user and
        // the scratch database.
        const QStringList server{QStringLiteral("-h"), host,
                                 QStringLiteral("-U"), QStringLiteral("postgres"),
                                 QStringLiteral("-d"), QLatin1String(TestDatabase)};
        // -Fc writes the custom archive format that pg_restore reads, and -n limits the dump to
        // the one year schema.
        QCOMPARE(QProcess::execute(bin + QStringLiteral("/pg_dump"),
                                   server + QStringList{QStringLiteral("-Fc"), QStringLiteral("-n"),
                                                        QStringLiteral("y2028"),
                                                        QStringLiteral("-f"), dump}),
                 0);
        sql::execUnprepared(db, QStringLiteral("drop schema y2028 cascade"));
        QVERIFY(!serverdb::years(db).contains(2028));
        // --exit-on-error makes any failed object give a non-zero exit instead of a partial
        // restore that still reports success.
        QCOMPARE(QProcess::execute(bin + QStringLiteral("/pg_restore"),
                                   server + QStringList{QStringLiteral("--exit-on-error"), dump}),
                 0);
        QVERIFY(serverdb::years(db).contains(2028));
        QSqlQuery after = sql::exec(db, state);
        QVERIFY(after.next());
        QCOMPARE(after.value(0).toString(), saved);
        // The restored year works as before: a change is audited.
        sql::execUnprepared(db, QStringLiteral("update y2028.projecttab set client = '改' where "
                                               "fileno = 'B1'"));
        QSqlQuery audit = sql::exec(db, QStringLiteral("select count(*) from y2028.audit where "
                                                       "op = 'UPDATE'"));
        QVERIFY(audit.next());
        QCOMPARE(audit.value(0).toInt(), 1);
    }

    // "加密连接" (or sslmode=require in an address) asks for TLS, and the server serves the
    // connection encrypted: a cluster of the test command's script with a certificate of its
    // own, reached over TCP.
    void encryptedConnectionIsEncrypted()
    {
        // The cluster script comes from the test command; without it there is no TLS server and
        // the test skips.
        const QString script = qEnvironmentVariable("LUMAREL_TEST_PGSCRIPT");
        if (script.isEmpty())
            QSKIP("LUMAREL_TEST_PGSCRIPT is not set: the test command's cluster script starts "
                  "the encrypted server");
        // The script starts a cluster with a certificate and prints its folder on stdout; up to
        // 180 s is allowed for it to start.
        QProcess start;
        start.start(QStringLiteral("bash"),
                    {script, QStringLiteral("start"), QStringLiteral("--tls")});
        QVERIFY(start.waitForFinished(180000));
        QVERIFY2(start.exitCode() == 0, start.readAllStandardError().constData());
        const QString folder = QString::fromLocal8Bit(start.readAllStandardOutput()).trimmed();
        // Stops the cluster when the test leaves by any path, including an early return from a
        // failed QVERIFY below.
        const auto stop = qScopeGuard([&] {
            QProcess::execute(QStringLiteral("bash"), {script, QStringLiteral("stop"), folder});
        });
        QFile portFile(folder + QStringLiteral("/port"));
        QVERIFY(portFile.open(QIODevice::ReadOnly));
        // The port is read as text from the cluster folder; a missing or unreadable file gives 0
        // and fails the check below.
        const int port = portFile.readAll().trimmed().toInt();
        QVERIFY(port > 0);

        // One address is built field by field, as a chosen setting would give it, and one is
        // parsed from an address string; both must come out encrypted.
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
            // pg_stat_ssl reports for this connection's own server process whether it uses TLS, so
            // true proves encryption on the server side, not only a client request.
            QSqlQuery q = sql::exec(c.database(), QStringLiteral("select ssl from pg_stat_ssl "
                                                                 "where pid = pg_backend_pid()"));
            QVERIFY(q.next());
            QVERIFY(q.value(0).toBool());
        }
    }
};

// Runs the tests without a GUI application, which they do not need.
QTEST_GUILESS_MAIN(TestInitServer)
#include "tst_initserver.moc"
