#include "AppError.h"
#include "AppState.h"
#include "Dataset.h"
#include "ReportDatabase.h"
#include "ReportFile.h"
#include "ReportPhotos.h"
#include "ReportServer.h"
#include "ReportStore.h"
#include "Schema.h"
#include "ScriptedPrompter.h"
#include "ServerDatabase.h"
#include "Sql.h"
#include "TcpRelay.h"
#include "TestCluster.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <QSemaphore>
#include <QThread>

#include <cstdio>
#include <memory>

// A report database file, and a year on a database server, as the source of a window's reports:
// what two windows (or a window and another program) on one source see of each other, without a
// window. Every test runs on both; the server is the private cluster the test command starts
// (its socket folder in LUMAREL_TEST_PGHOST).
namespace {

constexpr int Year = 2004;
const char *const TestDatabase = "lumarel_reportsource";

serverdb::Address serverAddress(const QString &user = QStringLiteral("postgres"),
                                const QString &database = QLatin1String(TestDatabase))
{
    serverdb::Address a;
    a.host = qEnvironmentVariable("LUMAREL_TEST_PGHOST");
    a.database = database;
    a.user = user;
    return a;
}

QByteArray fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

calcudata::CalcuRows rowsOf(std::initializer_list<const char *> members)
{
    calcudata::CalcuRows rows;
    for (const char *member : members) {
        calcudata::CalcuRow row;
        row[calcudata::ColBldgConstitute] = QStringLiteral("上部承重结构");
        row[calcudata::ColComponentName] = QString::fromUtf8(member);
        row[calcudata::ColComponentTotal] = QStringLiteral("10");
        rows << row;
    }
    calcudata::renumberCalcuRows(rows);
    return rows;
}

QStringList membersOf(const calcudata::CalcuRows &rows)
{
    QStringList out;
    for (const calcudata::CalcuRow &row : rows)
        out << row.at(calcudata::ColComponentName);
    return out;
}

// The source shown on its first report, with that report's calculation rows loaded.
calcudata::CalcuRows openOnFirst(ReportSource &source)
{
    source.reports().open();
    return source.loadCalcuRows();
}

} // namespace

class TestReportSource : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;
    bool m_server = false;
    sql::Connection m_admin; // the server as another program sees it
    bool m_made = false;     // the server's database and year

    std::unique_ptr<ReportSource> openSource(const QString &user = QStringLiteral("postgres"))
    {
        if (m_server) return std::make_unique<ReportServer>(serverAddress(user), Year);
        return std::make_unique<ReportFile>(m_path);
    }

    QVariant valueIn(const QString &statement)
    {
        if (m_server) {
            QSqlQuery q = sql::exec(m_admin.database(), statement);
            return q.next() ? q.value(0) : QVariant();
        }
        const sql::Connection c = reportdb::openConnection(m_path, QStringLiteral("look"));
        QSqlQuery q = sql::exec(c.database(), statement);
        return q.next() ? q.value(0) : QVariant();
    }

    // What the source holds, to tell that nothing was written.
    QByteArray storedState()
    {
        if (!m_server) return fileHash(m_path);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (const char *table : {"projecttab", "calcudata"}) {
            QSqlQuery q = sql::exec(m_admin.database(),
                                    QStringLiteral("select t::text from %1 t order by rowid")
                                        .arg(QLatin1String(table)));
            while (q.next())
                hash.addData(q.value(0).toString().toUtf8() + '\n');
        }
        return hash.result();
    }

    void connectAdmin()
    {
        m_admin = serverdb::connect(serverAddress(), QStringLiteral("admin"));
        sql::execUnprepared(
            m_admin.database(),
            QStringLiteral("set search_path to %1").arg(serverdb::schemaName(Year)));
    }

    // Every column of every row of a file's table in stored order, with the kind SQLite holds
    // it as.
    // Reports with awkward values, calculation rows under a number and under none, and how
    // some are graded (one entry of no report).
    static void writeImportFixture(const QString &had)
    {
        QFile::remove(had);
        reportdb::create(had);
        {
            const sql::Connection c = reportdb::openConnection(had, QStringLiteral("fill"));
            const QString wide = QString::fromUcs4(std::u32string(20, U'\U00020000').data(), 20);
            sql::exec(c.database(),
                      QStringLiteral("insert into ProjectTab (FileNo, Client, TrustDate, Address, "
                                     "BuildAreaHowff, BuildAreaTrade, PageWidth, DangerCircs, "
                                     "LinkMan, version) values (:a, :b, :c, :d, :e, :f, :g, :h, "
                                     ":i, :j)"),
                      {{QStringLiteral("a"), QStringLiteral("2004-001")},
                       {QStringLiteral("b"), QStringLiteral("王'五 50% a_b \\")},
                       {QStringLiteral("c"), QStringLiteral("2004-03-05 08:09:10")},
                       {QStringLiteral("d"), wide},
                       {QStringLiteral("e"), 0.1},
                       {QStringLiteral("f"), 123456.78901234567},
                       {QStringLiteral("g"), 2100},
                       {QStringLiteral("h"), QStringLiteral("第一行\n第二行\r\n")},
                       {QStringLiteral("i"), QStringLiteral("")},
                       {QStringLiteral("j"), QVariant()}});
            sql::exec(c.database(),
                      QStringLiteral("insert into ProjectTab (ID, FileNo, "
                                     "BuildAreaOther) values (77, '2004-002', 1e300)"));
            sql::exec(c.database(), QStringLiteral("insert into ProjectTab default values"));
            reportstore::SaveCalcuRows(c.database(), QStringLiteral("2004-001"),
                                       rowsOf({"梁", "柱", "板"}));
            reportstore::SaveCalcuRows(c.database(), QString(), rowsOf({"墙"}));
            // How reports are graded goes with them; an entry of no report stays behind.
            sql::exec(c.database(), QStringLiteral("insert into ReportGrading values "
                                                   "(2, 2016, 'C', '{\"storeys\":3}'), "
                                                   "(3, 1999, null, null), (99, 2016, 'A', '{}')"));
            // So do their photos, bytes as they are; a photo of no report stays behind.
            sql::exec(c.database(),
                      QStringLiteral("insert into ReportPhoto (ReportRow, Position, Caption, "
                                     "TakenAt, QuarterTurns, Member, Width, Height, Thumbnail, "
                                     "Image) values (2, 0, '裂缝', '2026-11-30 09:15:42', 1, "
                                     "'1|2|A-1', 40, 30, x'00ff10', x'ffd8000102ffd9'), "
                                     "(2, 1, null, null, 0, null, 4, 3, x'01', x'02'), "
                                     "(3, 0, '梁', null, 3, null, 1, 1, x'03', x'04'), "
                                     "(99, 0, '无主', null, 0, null, 1, 1, x'05', x'06')"));
        }
    }

    static QStringList photosIn(const QString &path)
    {
        const sql::Connection c = reportdb::openConnection(path, QStringLiteral("photos"));
        QSqlQuery q = sql::exec(
            c.database(), QStringLiteral("select ReportRow, Position, Caption, TakenAt, "
                                         "QuarterTurns, Member, Width, Height, hex(Thumbnail), "
                                         "hex(Image) from ReportPhoto where ReportRow in (1, 2, "
                                         "3) order by ReportRow, Position"));
        QStringList out;
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < 10; ++i)
                row << q.value(i).toString();
            out << row.join(QLatin1Char('|'));
        }
        return out;
    }

    static QList<QVariantList> storedValues(const QString &path, const QString &table)
    {
        const sql::Connection c = reportdb::openConnection(path, QStringLiteral("values"));
        const QStringList columns = table == QLatin1String("ProjectTab")
                                        ? schema::projectTabColumns()
                                        : schema::calcuDataColumns();
        QStringList select;
        for (const QString &column : columns)
            select << QStringLiteral("typeof(%1), %1").arg(column);
        QSqlQuery q = sql::exec(c.database(), QStringLiteral("select %1 from %2 order by rowid")
                                                  .arg(select.join(QLatin1Char(',')), table));
        QList<QVariantList> rows;
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < select.size() * 2; ++i)
                row << q.value(i);
            rows << row;
        }
        return rows;
    }

    // A fresh server database for this suite, the year in it made afresh.
    void makeServerYear()
    {
        if (!m_made) {
            recreateTestDatabase(
                serverAddress(QStringLiteral("postgres"), QStringLiteral("postgres")),
                QLatin1String(TestDatabase));
            m_admin = serverdb::connect(serverAddress(), QStringLiteral("admin"));
            serverdb::initYear(m_admin.database(), Year);
            makeLoginRole(m_admin.database(), "appraiser1", serverdb::AppraiserRole);
            makeLoginRole(m_admin.database(), "viewer1", serverdb::ViewerRole);
            m_admin.reset();
            m_made = true;
        }
        if (!m_admin.isValid()) connectAdmin();
        sql::execUnprepared(
            m_admin.database(),
            QStringLiteral("truncate projecttab, calcudata, reportgrading, audit cascade"));
    }

    // Two reports, R1 with two calculation rows, R2 with none.
    void makeFixture()
    {
        if (m_server) {
            makeServerYear();
        } else {
            m_path = m_dir.filePath(QStringLiteral("source.had"));
            QFile::remove(m_path);
            reportdb::create(m_path);
        }
        const std::unique_ptr<ReportSource> source = openSource();
        Dataset &reports = source->reports();
        reports.open();
        for (const char *number : {"R1", "R2"}) {
            reports.append();
            reports.setText(QStringLiteral("FileNo"), QString::fromLatin1(number));
            reports.setText(QStringLiteral("Client"), QStringLiteral("委托人"));
            source->store(number == QByteArray("R1") ? rowsOf({"梁", "柱"}) : rowsOf({}));
        }
    }

private slots:
    void initTestCase_data()
    {
        QTest::addColumn<bool>("server");
        QTest::newRow("file") << false;
        QTest::newRow("server") << true;
    }

    void init()
    {
        QFETCH_GLOBAL(bool, server);
        m_server = server;
        // Skipped here, in init(), the test function is skipped too (a skip in a helper would
        // only leave the helper, and the test would go on to connect to no server).
        if (server && qEnvironmentVariableIsEmpty("LUMAREL_TEST_PGHOST"))
            QSKIP("LUMAREL_TEST_PGHOST is not set: no test server (scripts/test.sh starts one)");
        appState().appDir = m_dir.path();
        makeFixture();
    }

    void storesTheReportWithItsCalculationRows()
    {
        const std::unique_ptr<ReportSource> opened = openSource();
        ReportSource &source = *opened;
        if (!m_server) QCOMPARE(source.location(), m_path);
        QCOMPARE(membersOf(openOnFirst(source)),
                 (QStringList{QStringLiteral("梁"), QStringLiteral("柱")}));
        QVERIFY(!source.changedElsewhere());

        // A new number takes the rows along; nothing stays under the old one.
        source.reports().setText(QStringLiteral("FileNo"), QStringLiteral("R9"));
        source.store(rowsOf({"墙"}));
        QCOMPARE(
            valueIn(QStringLiteral("select count(*) from CalcuData where FileNo = 'R1'")).toInt(),
            0);
        QCOMPARE(valueIn(QStringLiteral("select ComponentName from CalcuData where FileNo = 'R9'"))
                     .toString(),
                 QStringLiteral("墙"));
        // Its own store is no change made elsewhere.
        QCoreApplication::processEvents();
        QVERIFY(!source.changedElsewhere());
        // A changed report keeps its place in the list.
        {
            const std::unique_ptr<ReportSource> again = openSource();
            again->reports().open();
            QCOMPARE(again->reports().text(QStringLiteral("FileNo")), QStringLiteral("R9"));
        }

        // A column too long: nothing of the report is written.
        const QByteArray before = storedState();
        source.reports().setText(QStringLiteral("Client"), QStringLiteral("新的委托人"));
        calcudata::CalcuRows tooLong = rowsOf({"梁"});
        tooLong[0][calcudata::ColComponentName] = QString(21, QChar(u'梁'));
        QVERIFY_THROWS_EXCEPTION(AppError, source.store(tooLong));
        QCOMPARE(storedState(), before);
        QCOMPARE(source.reports().state(), Dataset::State::Edit); // the edit is kept
    }

    // Two reports appended at once, without numbers yet, and a new report given a number
    // another report has: on a server each keeps its own table; a file keeps no table under the
    // empty number (it would be every numberless report's) and refuses one typed there.
    void newReportsKeepTheirOwnTables()
    {
        const std::unique_ptr<ReportSource> first = openSource();
        const std::unique_ptr<ReportSource> second = openSource();
        openOnFirst(*first);
        openOnFirst(*second);
        first->reports().append();
        second->reports().append();
        if (!m_server) {
            QVERIFY_THROWS_EXCEPTION(AppError, first->store(rowsOf({"梁"})));
            QCOMPARE(first->reports().state(), Dataset::State::Insert); // kept in the window
            first->store(rowsOf({}));
            QCOMPARE(
                valueIn(QStringLiteral("select count(*) from CalcuData where FileNo = ''")).toInt(),
                0);
            return;
        }
        first->store(rowsOf({"梁"}));
        second->store(rowsOf({"柱"}));
        QCOMPARE(membersOf(first->loadCalcuRows()), QStringList{QStringLiteral("梁")});
        QCOMPARE(membersOf(second->loadCalcuRows()), QStringList{QStringLiteral("柱")});
        // Both go on storing without a conflict, one taking R1's number: R1 keeps its table.
        second->reports().setText(QStringLiteral("FileNo"), QStringLiteral("R1"));
        second->store(rowsOf({"板"}));
        first->reports().setText(QStringLiteral("Client"), QStringLiteral("甲"));
        first->store(rowsOf({"梁", "墙"}));
        const std::unique_ptr<ReportSource> third = openSource();
        QCOMPARE(membersOf(openOnFirst(*third)),
                 (QStringList{QStringLiteral("梁"), QStringLiteral("柱")}));
        QCOMPARE(membersOf(second->loadCalcuRows()), QStringList{QStringLiteral("板")});
        QCOMPARE(valueIn(QStringLiteral("select count(*) from calcudata")).toInt(), 5);
    }

    // A store is one audit entry holding the report and its calculation rows as they were; a
    // store that changes nothing adds none.
    void auditsEachStoreOnce()
    {
        if (!m_server) QSKIP("a server's audit");
        const std::unique_ptr<ReportSource> source = openSource();
        openOnFirst(*source);
        const auto entries = [&] {
            return valueIn(QStringLiteral("select count(*) from audit")).toInt();
        };
        const int before = entries();
        source->store(rowsOf({"梁", "柱"})); // as stored: nothing written
        QCOMPARE(entries(), before);
        source->store(rowsOf({"梁", "柱", "墙"})); // the rows alone changed
        QCOMPARE(entries(), before + 1);
        QCOMPARE(valueIn(QStringLiteral("select op || ' ' || jsonb_array_length(old_calcudata) "
                                        "from audit order by id desc limit 1"))
                     .toString(),
                 QStringLiteral("UPDATE 2"));
        // The report's row alone: one entry, without a copy of the rows it kept.
        source->reports().setText(QStringLiteral("Client"), QStringLiteral("改了委托人"));
        source->store(rowsOf({"梁", "柱", "墙"}));
        QCOMPARE(entries(), before + 2);
        QVERIFY(valueIn(QStringLiteral("select old_calcudata from audit order by id desc limit 1"))
                    .isNull());
        source->remove();
        QCOMPARE(entries(), before + 3);
        QCOMPARE(valueIn(QStringLiteral("select op || ' ' || jsonb_array_length(old_calcudata) "
                                        "from audit order by id desc limit 1"))
                     .toString(),
                 QStringLiteral("DELETE 3"));
        QCOMPARE(valueIn(QStringLiteral("select count(*) from calcudata")).toInt(), 0);
    }

    // Nobody but the server writes the audit: not a viewer, not an appraiser, by no route the
    // server allows them, and its functions audit no table but the year's own.
    void auditCannotBeForged_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QStringList>("statements");
        const QStringList temp{
            QStringLiteral("create temp table projecttab (rowid bigint, fileno text, "
                           "row_version bigint, client text)"),
            QStringLiteral("create trigger forge after insert on pg_temp.projecttab for each "
                           "row execute function y2004.audit_report()"),
            QStringLiteral("insert into pg_temp.projecttab values (1, 'R1', 1, '伪造')")};
        for (const char *user : {"viewer1", "appraiser1", "postgres"}) {
            const QString u = QLatin1String(user);
            QTest::addRow("%s: a look-alike table", user) << u << temp;
            if (u == QLatin1String("postgres")) continue; // the owner may do as it likes
            QTest::addRow("%s: insert", user)
                << u
                << QStringList{QStringLiteral("insert into y2004.audit (tab, op, row_id, "
                                              "changed_by) values ('projecttab', 'UPDATE', 1, "
                                              "'someone')")};
            QTest::addRow("%s: update", user)
                << u << QStringList{QStringLiteral("update y2004.audit set changed_by = 'x'")};
            QTest::addRow("%s: delete", user)
                << u << QStringList{QStringLiteral("delete from y2004.audit")};
            QTest::addRow("%s: truncate", user)
                << u << QStringList{QStringLiteral("truncate y2004.audit")};
            QTest::addRow("%s: the function called", user)
                << u << QStringList{QStringLiteral("select y2004.audit_calcudata()")};
        }
    }
    void auditCannotBeForged()
    {
        if (!m_server) QSKIP("a server's audit");
        QFETCH(QString, user);
        QFETCH(QStringList, statements);
        const QString audit = QStringLiteral("select count(*) || md5(coalesce(string_agg(a::text, "
                                             "';' order by id), '')) from audit a");
        const QString before = valueIn(audit).toString();
        const sql::Connection c = serverdb::connect(serverAddress(user), QStringLiteral("forge"));
        bool refused = false;
        for (const QString &statement : statements) {
            try {
                sql::execUnprepared(c.database(), statement);
            } catch (const AppError &) {
                refused = true;
                break;
            }
        }
        QVERIFY2(refused, "the server took every statement");
        QCOMPARE(valueIn(audit).toString(), before);
    }

    void refusesToOverwriteWhatChangedElsewhere_data()
    {
        QTest::addColumn<QString>("otherChanges");
        QTest::addColumn<bool>("deleting");
        QTest::newRow("store over a changed row") << "row" << false;
        QTest::newRow("store over changed calculation rows") << "calculation" << false;
        QTest::newRow("store over a deleted report") << "delete" << false;
        QTest::newRow("delete a changed report") << "row" << true;
    }
    void refusesToOverwriteWhatChangedElsewhere()
    {
        QFETCH(QString, otherChanges);
        QFETCH(bool, deleting);
        const std::unique_ptr<ReportSource> opened = openSource();
        ReportSource &mine = *opened;
        openOnFirst(mine);
        {
            const std::unique_ptr<ReportSource> other = openSource();
            openOnFirst(*other);
            if (otherChanges == QLatin1String("delete")) {
                other->remove();
            } else {
                if (otherChanges == QLatin1String("row"))
                    other->reports().setText(QStringLiteral("Client"), QStringLiteral("别人改的"));
                other->store(otherChanges == QLatin1String("row") ? rowsOf({"梁", "柱"})
                                                                  : rowsOf({"板"}));
            }
        }
        // A server tells it when the event loop runs.
        QTRY_VERIFY(mine.changedElsewhere());
        const QByteArray before = storedState();
        if (deleting) {
            QVERIFY_THROWS_EXCEPTION(ConflictError, mine.remove());
        } else {
            mine.reports().setText(QStringLiteral("LinkMan"), QStringLiteral("我的修改"));
            QVERIFY_THROWS_EXCEPTION(ConflictError, mine.store(rowsOf({"梁"})));
            QCOMPARE(mine.reports().text(QStringLiteral("LinkMan")), QStringLiteral("我的修改"));
        }
        QCOMPARE(storedState(), before);

        // Read again, the window stores over what is there now.
        mine.reports().refresh();
        QVERIFY(!mine.changedElsewhere());
        mine.loadCalcuRows();
        mine.reports().setText(QStringLiteral("LinkMan"), QStringLiteral("重新载入后"));
        mine.store(rowsOf({"梁"}));
        QCOMPARE(valueIn(QStringLiteral("select count(*) from ProjectTab where LinkMan = "
                                        "'重新载入后'"))
                     .toInt(),
                 1);
    }

    // Two windows store the same report one after the other: the second is refused, and both
    // users' work survives (the first in the source, the second in its window).
    void twoWindowsStoringOneReportLoseNothing()
    {
        const std::unique_ptr<ReportSource> first = openSource();
        const std::unique_ptr<ReportSource> second = openSource();
        openOnFirst(*first);
        openOnFirst(*second);
        first->reports().setText(QStringLiteral("Address"), QStringLiteral("第一位的地址"));
        second->reports().setText(QStringLiteral("Surveyor"), QStringLiteral("第二位"));
        first->store(rowsOf({"梁"}));
        QVERIFY_THROWS_EXCEPTION(ConflictError, second->store(rowsOf({"柱"})));
        QCOMPARE(second->reports().text(QStringLiteral("Surveyor")), QStringLiteral("第二位"));
        QCOMPARE(valueIn(QStringLiteral("select Address from ProjectTab where FileNo = 'R1'"))
                     .toString(),
                 QStringLiteral("第一位的地址"));
        QCOMPARE(
            valueIn(QStringLiteral("select count(*) from ProjectTab where Surveyor = '第二位'"))
                .toInt(),
            0);
        QCOMPARE(valueIn(QStringLiteral("select ComponentName from CalcuData where FileNo = 'R1'"))
                     .toString(),
                 QStringLiteral("梁"));
    }

    // How a report is graded is stored with it and checked as its rows are: two users changing
    // one report's 2016 data, the second meets the conflict and keeps its edit; the first's is
    // stored whole. A deleted report takes its entry along; on a server the audit keeps it.
    void gradingIsStoredAndCheckedWithTheReport()
    {
        const std::unique_ptr<ReportSource> first = openSource();
        const std::unique_ptr<ReportSource> second = openSource();
        openOnFirst(*first);
        openOnFirst(*second);
        QCOMPARE(first->loadedGrading().method, reportgrading::Method1999);
        const reportgrading::Grading mine{reportgrading::Method2016, QStringLiteral("B"),
                                          QByteArray(R"({"storeys":2})")};
        const reportgrading::Grading theirs{reportgrading::Method2016, QStringLiteral("C"),
                                            QByteArray(R"({"storeys":3})")};
        first->store(rowsOf({"梁", "柱"}), {mine, std::nullopt});
        QCOMPARE(first->loadedGrading(), mine);
        QVERIFY_THROWS_EXCEPTION(ConflictError,
                                 second->store(rowsOf({"梁", "柱"}), {theirs, std::nullopt}));
        QCOMPARE(
            valueIn(QStringLiteral("select Method || Grade || Data from ReportGrading")).toString(),
            QStringLiteral(R"(2016B{"storeys":2})"));
        // Read again, the report shows what the first stored.
        second->reports().refresh();
        second->loadCalcuRows();
        QCOMPARE(second->loadedGrading(), mine);
        // An unchanged grading is not written again; a changed one is, once.
        first->reports().setText(QStringLiteral("Client"), QStringLiteral("新委托人"));
        first->store(rowsOf({"梁", "柱"}), {mine, std::nullopt});
        QCOMPARE(valueIn(QStringLiteral("select count(*) from ReportGrading")).toInt(), 1);
        if (m_server)
            QCOMPARE(valueIn(QStringLiteral("select count(*) from audit where old_grading is "
                                            "not null"))
                         .toInt(),
                     0);
        first->store(rowsOf({"梁", "柱"}), {theirs, std::nullopt});
        if (m_server)
            QCOMPARE(valueIn(QStringLiteral("select old_grading->>'grade' from audit where "
                                            "old_grading is not null"))
                         .toString(),
                     QStringLiteral("B"));
        first->remove();
        QCOMPARE(valueIn(QStringLiteral("select count(*) from ReportGrading")).toInt(), 0);
        if (m_server)
            QCOMPARE(valueIn(QStringLiteral("select old_grading->>'grade' from audit where "
                                            "op = 'DELETE'"))
                         .toString(),
                     QStringLiteral("C"));
    }

    // A report's photos are stored with it and checked as its rows are: a second user's list,
    // read before the first stored, meets the conflict and stores nothing; a list never read is
    // refused; a deleted report takes its photos along; on a server the audit says which photo
    // and caption changed.
    void photosAreStoredAndCheckedWithTheReport()
    {
        const std::unique_ptr<ReportSource> first = openSource();
        const std::unique_ptr<ReportSource> second = openSource();
        openOnFirst(*first);
        openOnFirst(*second);
        QVERIFY_THROWS_EXCEPTION(
            AppError, first->store(rowsOf({"梁"}), {std::nullopt, reportphotos::Photos()}));
        QCOMPARE(first->loadPhotos().size(), 0);
        QCOMPARE(second->loadPhotos().size(), 0);
        const auto added = [](const QString &caption, char fill) {
            reportphotos::Photo p;
            p.caption = caption;
            p.size = QSize(40, 30);
            p.image = QByteArray(3000, fill);
            p.thumbnail = QByteArray(30, fill);
            return p;
        };
        first->store(rowsOf({"梁"}),
                     {std::nullopt, reportphotos::Photos{added(QStringLiteral("裂缝"), 'a'),
                                                         added(QStringLiteral("倾斜"), 'b')}});
        const reportphotos::Photos stored = first->loadPhotos();
        QCOMPARE(stored.size(), 2);
        QCOMPARE(first->photoImage(stored.at(1).id), QByteArray(3000, 'b'));
        QVERIFY_THROWS_EXCEPTION(
            ConflictError,
            second->store(rowsOf({"梁"}), {std::nullopt, reportphotos::Photos{
                                                             added(QStringLiteral("迟到"), 'c')}}));
        QCOMPARE(valueIn(QStringLiteral("select count(*) from ReportPhoto")).toInt(), 2);
        second->reports().refresh();
        second->loadCalcuRows();
        QVERIFY(reportphotos::sameDescriptions(second->loadPhotos(), stored));
        QCOMPARE(second->photoThumbnail(stored.at(0).id), QByteArray(30, 'a'));

        reportphotos::Photos changed{stored.at(1), stored.at(0)};
        changed[0].caption = QStringLiteral("墙体倾斜");
        first->store(rowsOf({"梁"}), {std::nullopt, changed});
        QCOMPARE(valueIn(QStringLiteral("select Caption from ReportPhoto order by Position "
                                        "limit 1"))
                     .toString(),
                 QStringLiteral("墙体倾斜"));
        if (m_server)
            QCOMPARE(valueIn(QStringLiteral("select string_agg(old_photo->>'caption', ',' order "
                                            "by id) from audit where tab = 'reportphoto' and op = "
                                            "'UPDATE' and old_photo->>'caption' = '倾斜'"))
                         .toString(),
                     QStringLiteral("倾斜"));
        first->remove();
        QCOMPARE(valueIn(QStringLiteral("select count(*) from ReportPhoto")).toInt(), 0);
    }

    // A store whose calculation rows are stored exactly so already leaves them as they are (on
    // a server without audit entries that say nothing), still checking them; changed ones are
    // written.
    void leavesCalculationRowsStoredAsTheyAre()
    {
        const std::unique_ptr<ReportSource> opened = openSource();
        ReportSource &source = *opened;
        const calcudata::CalcuRows loaded = openOnFirst(source);
        const QString firstId =
            QStringLiteral("select min(rowid) from CalcuData where FileNo = 'R1'");
        const QString audited =
            QStringLiteral("select count(*) from audit where tab = 'calcudata'");
        // A row stored after them: rows written again get ids above it, on a file too.
        valueIn(
            QStringLiteral("insert into CalcuData (FileNo, ComponentName) values ('R5', '门')"));
        const qint64 before = valueIn(firstId).toLongLong();
        const int auditBefore = m_server ? valueIn(audited).toInt() : 0;
        source.reports().setText(QStringLiteral("LinkMan"), QStringLiteral("只改联系人"));
        source.reports().setDateTime(QStringLiteral("ApprDate"),
                                     QDateTime(QDate(2024, 3, 5), QTime(9, 30)));
        source.store(loaded);
        // The row holds what a fresh read gives (a server hands it back with its update).
        {
            const std::unique_ptr<ReportSource> fresh = openSource();
            fresh->reports().open();
            for (const Dataset::Column &c : source.reports().columns())
                QCOMPARE(source.reports().value(c.name), fresh->reports().value(c.name));
        }
        QCOMPARE(valueIn(firstId).toLongLong(), before);
        if (m_server) QCOMPARE(valueIn(audited).toInt(), auditBefore);
        QCOMPARE(valueIn(QStringLiteral("select LinkMan from ProjectTab where FileNo = 'R1'"))
                     .toString(),
                 QStringLiteral("只改联系人"));

        // One changed cell: the rows are written, and then are as stored again.
        calcudata::CalcuRows changed = loaded;
        changed[1][calcudata::ColComponentTotal] = QStringLiteral("12");
        source.store(changed);
        const qint64 rewritten = valueIn(firstId).toLongLong();
        QVERIFY(rewritten != before);
        QCOMPARE(valueIn(QStringLiteral("select ComponentTotal from CalcuData where "
                                        "ComponentName = '柱'"))
                     .toString(),
                 QStringLiteral("12"));
        source.store(changed);
        QCOMPARE(valueIn(firstId).toLongLong(), rewritten);

        // Rows changed elsewhere meanwhile still refuse the store, though this one writes none.
        {
            const std::unique_ptr<ReportSource> other = openSource();
            openOnFirst(*other);
            other->store(rowsOf({"板"}));
        }
        QTRY_VERIFY(source.changedElsewhere());
        const QByteArray stored = storedState();
        source.reports().setText(QStringLiteral("LinkMan"), QStringLiteral("再改一次"));
        QVERIFY_THROWS_EXCEPTION(ConflictError, source.store(changed));
        QCOMPARE(storedState(), stored);
    }

    // Two stores of one report at the same moment: the later one waits for the earlier one's
    // transaction and then finds the report changed, rather than writing over it.
    void aStoreWaitingForAnotherFindsItsChange()
    {
        if (!m_server) QSKIP("a file takes one writer at a time");
        QSemaphore loaded;
        QSemaphore go;
        QString outcome;
        QThread *mine = QThread::create([&] {
            try {
                ReportServer source(serverAddress(), Year);
                openOnFirst(source);
                source.reports().setText(QStringLiteral("LinkMan"), QStringLiteral("我的修改"));
                loaded.release();
                go.acquire();
                source.store(rowsOf({"梁"}));
                outcome = QStringLiteral("stored");
            } catch (const ConflictError &) {
                outcome = QStringLiteral("conflict");
            } catch (const AppError &e) {
                outcome = e.message();
            }
            loaded.release();
        });
        mine->start();
        loaded.acquire();
        // Another program's change, not yet committed, while the window stores.
        const QSqlDatabase admin = m_admin.database();
        sql::execUnprepared(admin, QStringLiteral("begin"));
        sql::exec(admin,
                  QStringLiteral("update ProjectTab set Client = '别人改的' where FileNo = 'R1'"));
        go.release();
        QTRY_COMPARE(
            valueIn(QStringLiteral("select count(*) from pg_locks where not granted")).toInt(), 1);
        sql::execUnprepared(admin, QStringLiteral("commit"));
        loaded.acquire();
        mine->wait();
        delete mine;
        QCOMPARE(outcome, QStringLiteral("conflict"));
        QCOMPARE(
            valueIn(QStringLiteral("select Client from ProjectTab where FileNo = 'R1'")).toString(),
            QStringLiteral("别人改的"));
        QCOMPARE(
            valueIn(QStringLiteral("select count(*) from ProjectTab where LinkMan = '我的修改'"))
                .toInt(),
            0);
    }

    void keepsHostileTextsAndFindsThemLiterally_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("search");
        QTest::newRow("quotes") << QStringLiteral("王'五\"路 1 号") << QStringLiteral("'五\"");
        QTest::newRow("percent") << QStringLiteral("折旧 50% 以上") << QStringLiteral("50%");
        QTest::newRow("underscore") << QStringLiteral("A_B 栋") << QStringLiteral("a_b");
        QTest::newRow("backslash") << QStringLiteral("C:\\路\\%") << QStringLiteral("\\%");
        QTest::newRow("beyond the basic plane")
            << QString::fromUcs4(std::u32string(20, U'\U00020000').data(), 20)
            << QString::fromUcs4(std::u32string(3, U'\U00020000').data(), 3);
    }
    void keepsHostileTextsAndFindsThemLiterally()
    {
        QFETCH(QString, text);
        QFETCH(QString, search);
        {
            const std::unique_ptr<ReportSource> source = openSource();
            Dataset &reports = source->reports();
            reports.open();
            // Decoys a pattern that is not taken literally would find.
            for (const QString &address :
                 {text, QStringLiteral("折旧 50 以上 AxB 栋 C:路x"), QStringLiteral("王五路")}) {
                reports.append();
                reports.setText(QStringLiteral("FileNo"), QStringLiteral("H"));
                reports.setText(QStringLiteral("Address"), address);
                reports.setText(QStringLiteral("ApprDate"), QStringLiteral("2004-06-01"));
                calcudata::CalcuRows rows = rowsOf({"梁"});
                rows[0][calcudata::ColComponentStructure] = text.left(20);
                source->store(rows);
            }
        }
        const std::unique_ptr<ReportSource> source = openSource();
        source->choose(reportquery::Criteria{QDate(2004, 1, 1), QDate(2004, 12, 31),
                                             reportquery::Item::Address, search});
        source->reports().open();
        QCOMPARE(source->reports().recordCount(), 1);
        QCOMPARE(source->reports().text(QStringLiteral("Address")), text);
        QCOMPARE(source->loadCalcuRows().at(0).at(calcudata::ColComponentStructure), text.left(20));
    }

    void refusesCriteriaThatCannotBeAsked()
    {
        const std::unique_ptr<ReportSource> source = openSource();
        const reportquery::Criteria tooLong{QDate(2004, 1, 1), QDate(2004, 12, 31),
                                            reportquery::Item::FileNo, QString(21, QChar(u'号'))};
        try {
            source->choose(tooLong);
            QFAIL("criteria beyond the column were asked");
        } catch (const AppError &e) {
            QCOMPARE(e.message(), reportquery::refusal(tooLong));
        }
        // The choice stays as it was.
        source->reports().open();
        QCOMPARE(source->reports().recordCount(), 2);
    }

    void storesNothingOnceTheFileIsGone_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        QTest::newRow("deleted") << "deleted"
                                 << "已被删除或移走";
        QTest::newRow("replaced") << "replaced"
                                  << "已被另一个文件替换";
    }
    void storesNothingOnceTheFileIsGone()
    {
        if (m_server) QSKIP("a file of its own");
        QFETCH(QString, how);
        QFETCH(QString, reason);
        ScriptedPrompter prompter;
        ReportFile source(m_path);
        openOnFirst(source);
        QCOMPARE(source.goneReason(), QString());
        source.reports().setText(QStringLiteral("Client"), QStringLiteral("窗口里的修改"));

        if (how == QLatin1String("deleted")) {
            QVERIFY(QFile::remove(m_path));
        } else {
            const QString other = m_dir.filePath(QStringLiteral("other.had"));
            QFile::remove(other);
            reportdb::create(other);
            QVERIFY(std::rename(QFile::encodeName(other).constData(),
                                QFile::encodeName(m_path).constData()) == 0);
        }
        const QByteArray there = fileHash(m_path);
        QVERIFY(source.goneReason().contains(reason));
        QVERIFY_THROWS_EXCEPTION(SourceGoneError, source.store(rowsOf({"梁"})));
        QVERIFY_THROWS_EXCEPTION(SourceGoneError, source.remove());
        QCOMPARE(fileHash(m_path), there); // a file put in its place is not written

        // The database as the source reads it goes to a new file.
        const QString copy = m_dir.filePath(QStringLiteral("copy.had"));
        QFile::remove(copy);
        QVERIFY(source.saveCopy(copy));
        ReportFile copied(copy);
        QCOMPARE(membersOf(openOnFirst(copied)),
                 (QStringList{QStringLiteral("梁"), QStringLiteral("柱")}));
        QCOMPARE(copied.reports().recordCount(), 2);
        QCOMPARE(copied.goneReason(), QString());
    }

    // The server's own parts: roles, the audit trail, its schema version, import and export,
    // and its going away.
    void serverEnforcesRolesAndKeepsTheAuditTrail()
    {
        if (!m_server) QSKIP("a server's roles");
        {
            ReportServer viewer(serverAddress(QStringLiteral("viewer1")), Year);
            QVERIFY(!serverdb::canWrite(viewer.database()));
            openOnFirst(viewer);
            viewer.reports().setText(QStringLiteral("Client"), QStringLiteral("经理改的"));
            const QByteArray before = storedState();
            try {
                viewer.store(rowsOf({"梁"}));
                QFAIL("a viewer stored a report");
            } catch (const ConflictError &) {
                QFAIL("a refusal by the server taken for a conflict");
            } catch (const SourceGoneError &) {
                QFAIL("a refusal by the server taken for a server gone");
            } catch (const AppError &e) {
                QVERIFY2(e.message().contains(QStringLiteral("没有权限")), qPrintable(e.message()));
            }
            QCOMPARE(storedState(), before);
            QCOMPARE(viewer.reports().text(QStringLiteral("Client")), QStringLiteral("经理改的"));
            QVERIFY_THROWS_EXCEPTION(AppError, viewer.remove());
            QCOMPARE(storedState(), before);
        }
        ReportServer appraiser(serverAddress(QStringLiteral("appraiser1")), Year);
        QVERIFY(serverdb::canWrite(appraiser.database()));
        openOnFirst(appraiser);
        const qint64 row = appraiser.reports().currentRowId();
        appraiser.reports().setText(QStringLiteral("Client"), QStringLiteral("鉴定员改的"));
        appraiser.store(rowsOf({"梁"}));
        appraiser.remove();

        const QList<serverdb::AuditEntry> audit = serverdb::auditOf(appraiser.database(), row);
        QCOMPARE(audit.size(), 3); // newest first: deleted, changed, made by the fixture
        QCOMPARE(audit.at(0).operation, QStringLiteral("删除"));
        QCOMPARE(audit.at(0).user, QStringLiteral("appraiser1"));
        QVERIFY(audit.at(0).oldRow.contains(QStringLiteral("鉴定员改的")));
        QCOMPARE(audit.at(1).operation, QStringLiteral("修改"));
        QVERIFY(audit.at(1).oldRow.contains(QStringLiteral("\"client\": \"委托人\"")));
        QCOMPARE(audit.at(2).operation, QStringLiteral("新建"));
        QCOMPARE(audit.at(2).user, QStringLiteral("postgres"));
    }

    void refusesAYearItDoesNotKnow_data()
    {
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a newer schema") << Year << serverdb::SchemaVersion + 1 << "只能使用第";
        QTest::newRow("an older schema")
            << Year << serverdb::SchemaVersion - 1 << "--upgrade-server";
        QTest::newRow("no such year") << 2003 << serverdb::SchemaVersion << "没有鉴定年份 2003";
    }
    void refusesAYearItDoesNotKnow()
    {
        if (!m_server) QSKIP("a server's years");
        QFETCH(int, year);
        QFETCH(int, version);
        QFETCH(QString, reason);
        const auto setVersion = [&](int v) {
            sql::exec(m_admin.database(), QStringLiteral("update lumarel_schema set version = :v"),
                      {{QStringLiteral("v"), v}});
        };
        setVersion(version);
        try {
            ReportServer source(serverAddress(), year);
            setVersion(serverdb::SchemaVersion);
            QFAIL("an unknown year was opened");
        } catch (const AppError &e) {
            setVersion(serverdb::SchemaVersion);
            QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
        }
        QCOMPARE(serverdb::years(m_admin.database()), QList<int>{Year});
    }

    // A value the server would have to change is refused, naming the report and the column,
    // and nothing is imported: binary data, bytes that are no UTF-8, a NUL, a number that is
    // not finite. The values are written by SQLite itself, as another program would.
    void importRefusesWhatItWouldChange_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("reason");
        QTest::newRow("binary data") << "x'fffe00'"
                                     << "Client"
                                     << "二进制数据";
        QTest::newRow("no UTF-8") << "cast(x'e4b8ade6' as text)"
                                  << "Address"
                                  << "不是 UTF-8";
        QTest::newRow("a NUL") << "cast(x'41004200' as text)"
                               << "Client"
                               << "空字符";
        QTest::newRow("not finite") << "9e999"
                                    << "BuildAreaHowff"
                                    << "不是有限的数";
    }
    void importRefusesWhatItWouldChange()
    {
        if (!m_server) QSKIP("a server's import");
        QFETCH(QString, value);
        QFETCH(QString, column);
        QFETCH(QString, reason);
        sql::execUnprepared(m_admin.database(),
                            QStringLiteral("truncate projecttab, calcudata cascade"));
        const QString had = m_dir.filePath(QStringLiteral("hostile.had"));
        QFile::remove(had);
        reportdb::create(had);
        {
            const sql::Connection c = reportdb::openConnection(had, QStringLiteral("fill"));
            sql::execUnprepared(c.database(), QStringLiteral("insert into ProjectTab (FileNo) "
                                                             "values ('H-1')"));
            sql::execUnprepared(c.database(),
                                QStringLiteral("insert into ProjectTab (FileNo, %1) values "
                                               "('H-2', %2)")
                                    .arg(column, value));
        }
        try {
            serverdb::importFile(had, m_admin.database(), false);
            QFAIL("a value the server would change was imported");
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("第 2 份报告（编号“H-2”）")) &&
                         e.message().contains(column) && e.message().contains(reason),
                     qPrintable(e.message()));
        }
        QCOMPARE(valueIn(QStringLiteral("select count(*) from projecttab")).toInt(), 0);
    }

    // A file imported into a year and exported again holds the same reports, every column as
    // it was stored (the kind of value too), in the same order.
    void importAndExportKeepEveryValue()
    {
        if (!m_server) QSKIP("a server's import and export");
        sql::execUnprepared(m_admin.database(),
                            QStringLiteral("truncate projecttab, calcudata cascade"));
        const QString had = m_dir.filePath(QStringLiteral("import.had"));
        writeImportFixture(had);
        // Stopped after the first report, nothing is imported.
        int asked = 0;
        QVERIFY(!serverdb::importFile(had, m_admin.database(), false,
                                      [&](int) { return ++asked < 2; }));
        QCOMPARE(asked, 2);
        QCOMPARE(valueIn(QStringLiteral("select count(*) from ProjectTab")).toInt(), 0);
        QVERIFY(serverdb::importFile(had, m_admin.database(), false));
        QCOMPARE(valueIn(QStringLiteral("select count(*) from ProjectTab")).toInt(), 3);
        // A year that holds reports takes more only when asked.
        QVERIFY_THROWS_EXCEPTION(AppError, serverdb::importFile(had, m_admin.database(), false));
        QCOMPARE(valueIn(QStringLiteral("select count(*) from ProjectTab")).toInt(), 3);

        const QString back = m_dir.filePath(QStringLiteral("export.had"));
        QFile::remove(back);
        serverdb::exportYear(m_admin.database(), back);
        for (const char *table : {"ProjectTab", "CalcuData"})
            QCOMPARE(storedValues(back, QLatin1String(table)),
                     storedValues(had, QLatin1String(table)));
        QCOMPARE(valueIn(QStringLiteral("select string_agg(g.method || coalesce(g.grade, '-') || "
                                        "coalesce(g.data, '-'), ',' order by p.rowid) from "
                                        "reportgrading g join projecttab p on p.rowid = "
                                        "g.reportrow where p.id in (77, 3)"))
                     .toString(),
                 QStringLiteral(R"(2016C{"storeys":3},1999--)"));
        {
            const sql::Connection c = reportdb::openConnection(back, QStringLiteral("graded"));
            QSqlQuery q = sql::exec(c.database(),
                                    QStringLiteral("select group_concat(ReportRow || Method, ',') "
                                                   "from ReportGrading"));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("22016,31999"));
        }
        QCOMPARE(valueIn(QStringLiteral("select count(*) from reportphoto")).toInt(), 3);
        QCOMPARE(photosIn(back), photosIn(had));
        QCOMPARE(photosIn(back).size(), 3);

        // A value the server's column cannot hold is named, and nothing is imported.
        {
            const sql::Connection c = reportdb::openConnection(had, QStringLiteral("spoil"));
            sql::exec(
                c.database(),
                QStringLiteral("update ProjectTab set BuildAreaGarage = '12,5' where ID = 77"));
        }
        sql::execUnprepared(m_admin.database(),
                            QStringLiteral("truncate projecttab, calcudata cascade"));
        try {
            serverdb::importFile(had, m_admin.database(), false);
            QFAIL("a text was imported into a number column");
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("第 2 份报告（编号“2004-002”）不能导入")),
                     qPrintable(e.message()));
        }
        QCOMPARE(valueIn(QStringLiteral("select count(*) from ProjectTab")).toInt(), 0);
        // The connection that failed imports again once the file is mended.
        {
            const sql::Connection c = reportdb::openConnection(had, QStringLiteral("mend"));
            sql::exec(c.database(),
                      QStringLiteral("update ProjectTab set BuildAreaGarage = 12.5 where ID = 77"));
        }
        QVERIFY(serverdb::importFile(had, m_admin.database(), false));
        QCOMPARE(valueIn(QStringLiteral("select count(*) from ProjectTab")).toInt(), 3);
    }

    // Next finds the neighbour read ahead on a connection of the source's own: the move asks
    // the server nothing (a link gone silent would hold it), shows what a read of its own
    // shows, and stores against it; a neighbour stored elsewhere meanwhile is read afresh.
    void neighboursAreReadAhead()
    {
        if (!m_server) QSKIP("a server's reading ahead");
        const QString had = m_dir.filePath(QStringLiteral("ahead.had"));
        writeImportFixture(had);
        sql::execUnprepared(m_admin.database(),
                            QStringLiteral("truncate projecttab, calcudata cascade"));
        QVERIFY(serverdb::importFile(had, m_admin.database(), false));
        TcpRelay relay(qEnvironmentVariable("LUMAREL_TEST_PGHOST") +
                       QStringLiteral("/.s.PGSQL.5432"));
        serverdb::Address viaRelay = serverAddress();
        viaRelay.host = QStringLiteral("127.0.0.1");
        viaRelay.port = relay.port();
        ReportServer source(viaRelay, Year);
        Dataset &reports = source.reports();
        reports.open();
        QCOMPARE(reports.recordCount(), 3);
        source.loadCalcuRows();
        source.waitForReadingAhead();

        ReportServer direct(serverAddress(), Year);
        direct.reports().open();
        direct.reports().moveTo(1);
        const calcudata::CalcuRows expected = direct.loadCalcuRows();

        relay.pause();
        reports.next();
        const calcudata::CalcuRows rows = source.loadCalcuRows();
        relay.resume();
        QCOMPARE(reports.currentRowId(), direct.reports().currentRowId());
        for (const Dataset::Column &column : reports.columns()) {
            const QVariant shown = reports.value(column.name);
            const QVariant read = direct.reports().value(column.name);
            QVERIFY2(shown.metaType() == read.metaType() && shown == read, qPrintable(column.name));
        }
        QCOMPARE(rows, expected);
        QCOMPARE(source.loadedCalcu().fileNo, direct.loadedCalcu().fileNo);
        QCOMPARE(source.loadedCalcu().digest, direct.loadedCalcu().digest);
        QCOMPARE(source.loadedCalcu().reportId, direct.loadedCalcu().reportId);
        QCOMPARE(source.loadedCalcu().blank, direct.loadedCalcu().blank);
        QVERIFY(!source.loadedGrading().data.isEmpty());
        QCOMPARE(source.loadedGrading().data, direct.loadedGrading().data);
        QCOMPARE(source.loadedGrading().grade, direct.loadedGrading().grade);
        // Stored as read ahead: no conflict is found where none is.
        reports.setText(QStringLiteral("Client"), QStringLiteral("先读后存"));
        source.store(rows);
        QCOMPARE(valueIn(QStringLiteral("select client from projecttab where id = 77")).toString(),
                 QStringLiteral("先读后存"));

        // The next neighbour, read ahead, then stored elsewhere: shown as stored there.
        source.waitForReadingAhead();
        sql::exec(m_admin.database(),
                  QStringLiteral("update projecttab set client = '别处改过' where rowid = :id"),
                  {{QStringLiteral("id"), reports.rowIdAt(2)}});
        QTRY_VERIFY(source.changedElsewhere());
        reports.next();
        source.loadCalcuRows();
        QCOMPARE(reports.text(QStringLiteral("Client")), QStringLiteral("别处改过"));
    }

    // A file of several megabytes goes to the server in many batches, made while earlier ones
    // are sent: stopped or refused in the middle, nothing is imported and nothing hangs;
    // imported whole, every report arrives in the file's order.
    void aLargeFileGoesInBatches_data()
    {
        QTest::addColumn<int>("stopAt");     // the progress call that says stop; 0 never
        QTest::addColumn<int>("spoiled");    // the report whose area cannot go; 0 none
        QTest::addColumn<QVariant>("spoil"); // its area
        QTest::newRow("whole") << 0 << 0 << QVariant();
        QTest::newRow("stopped after the first batches") << 40 << 0 << QVariant();
        // Refused by the import as the file is read, and by the server at the end.
        QTest::newRow("binary in the middle") << 0 << 200 << QVariant(QByteArray("\x01\x02"));
        QTest::newRow("no number in the last batch")
            << 0 << 400 << QVariant(QStringLiteral("十二"));
    }
    void aLargeFileGoesInBatches()
    {
        if (!m_server) QSKIP("a server's import");
        QFETCH(int, stopAt);
        QFETCH(int, spoiled);
        QFETCH(QVariant, spoil);
        sql::execUnprepared(m_admin.database(),
                            QStringLiteral("truncate projecttab, calcudata cascade"));
        const QString had = m_dir.filePath(QStringLiteral("large.had"));
        QFile::remove(had);
        reportdb::create(had);
        {
            const sql::Connection c = reportdb::openConnection(had, QStringLiteral("fill"));
            sql::Transaction tx(c.database());
            for (int n = 1; n <= 400; ++n) {
                // About 30 KB a report: 12 MB in all, a dozen batches.
                sql::exec(c.database(),
                          QStringLiteral("insert into ProjectTab (FileNo, ApprCircs, "
                                         "BuildAreaGarage) values (:n, :text, :area)"),
                          {{QStringLiteral("n"), QStringLiteral("L-%1").arg(n)},
                           {QStringLiteral("text"), QString(10000, QChar(0x4E00 + n))},
                           {QStringLiteral("area"), n == spoiled ? spoil : QVariant(n)}});
            }
            tx.commit();
        }
        int asked = 0;
        try {
            const bool done = serverdb::importFile(had, m_admin.database(), false, [&](int) {
                return stopAt == 0 || ++asked < stopAt;
            });
            QCOMPARE(done, stopAt == 0);
            QVERIFY(spoiled == 0);
        } catch (const AppError &e) {
            QVERIFY2(spoiled > 0 &&
                         e.message().contains(QStringLiteral("第 %1 份报告").arg(spoiled)),
                     qPrintable(e.message()));
        }
        if (stopAt > 0 || spoiled > 0) {
            QCOMPARE(valueIn(QStringLiteral("select count(*) from projecttab")).toInt(), 0);
            return;
        }
        QCOMPARE(valueIn(QStringLiteral("select string_agg(fileno || ':' || "
                                        "length(apprcircs) || ':' || buildareagarage, ',' "
                                        "order by rowid) from projecttab"))
                     .toString(),
                 [] {
                     QStringList all;
                     for (int n = 1; n <= 400; ++n)
                         all << QStringLiteral("L-%1:10000:%1").arg(n);
                     return all.join(QLatin1Char(','));
                 }());
    }

    // The server stopped at once (as by a crash or a power cut): the store is refused as gone,
    // the window keeps the edits, and once the server is back the source reconnects by itself
    // and stores them.
    void keepsTheEditsWhileTheServerIsGone()
    {
        if (!m_server) QSKIP("a server that goes away");
        if (qEnvironmentVariableIsEmpty("LUMAREL_TEST_PGSCRIPT"))
            QSKIP("LUMAREL_TEST_PGSCRIPT is not set: the test command's cluster script stops the "
                  "server");
        ReportServer source(serverAddress(), Year);
        openOnFirst(source);
        source.reports().setText(QStringLiteral("Client"), QStringLiteral("断线前的修改"));
        m_admin.reset();
        // The server runs again for the next tests, whatever this one finds.
        const struct Restart
        {
            ~Restart() { testCluster(QStringLiteral("restart")); }
        } restart;
        QVERIFY(testCluster(QStringLiteral("kill")));
        QVERIFY_THROWS_EXCEPTION(SourceGoneError, source.store(rowsOf({"梁", "柱", "板"})));
        QVERIFY(source.goneReason().contains(QStringLiteral("连接已断开")));
        QVERIFY(!source.changedElsewhere());
        QCOMPARE(source.reports().state(), Dataset::State::Edit);
        QCOMPARE(source.reports().text(QStringLiteral("Client")), QStringLiteral("断线前的修改"));

        QVERIFY(testCluster(QStringLiteral("restart")));
        QTRY_VERIFY_WITH_TIMEOUT(source.goneReason().isEmpty(), 20000);
        QCOMPARE(source.reports().text(QStringLiteral("Client")), QStringLiteral("断线前的修改"));
        source.store(rowsOf({"梁", "柱", "板"}));
        connectAdmin();
        QCOMPARE(
            valueIn(QStringLiteral("select Client from ProjectTab where FileNo = 'R1'")).toString(),
            QStringLiteral("断线前的修改"));
        QCOMPARE(
            valueIn(QStringLiteral("select count(*) from CalcuData where FileNo = 'R1'")).toInt(),
            3);
        // What others stored meanwhile went untold: the window is told to read again.
        QVERIFY(source.changedElsewhere());
        source.reports().refresh();
        QVERIFY(!source.changedElsewhere());
        // Changes are told again on the new connection.
        {
            ReportServer other(serverAddress(), Year);
            openOnFirst(other);
            other.reports().setText(QStringLiteral("Client"), QStringLiteral("别人改的"));
            other.store(rowsOf({"梁"}));
        }
        QTRY_VERIFY(source.changedElsewhere());
    }
};

QTEST_MAIN(TestReportSource)
#include "tst_reportsource.moc"
