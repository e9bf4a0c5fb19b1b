#include "AppError.h"
#include "AppState.h"
#include "AreaNumber.h"
#include "CalcuTable.h"
#include "DangerGrade.h"
#include "RawSqlite.h"
#include "RecordingCanvas.h"
#include "ReportDatabase.h"
#include "ReportPlace.h"
#include "ReportRegister.h"
#include "ReportStatistics.h"
#include "ReportStore.h"
#include "ServerDatabase.h"
#include "Sql.h"
#include "StatisticsExport.h"
#include "TestCluster.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

using stats::Grouping;

namespace {

calcudata::CalcuRow member(const char *part, const char *name, const char *total,
                           const char *dangerous)
{
    calcudata::CalcuRow row;
    row[calcudata::ColBldgConstitute] = QString::fromUtf8(part);
    row[calcudata::ColComponentName] = QString::fromUtf8(name);
    row[calcudata::ColComponentTotal] = QString::fromUtf8(total);
    row[calcudata::ColDangerComponentNumber] = QString::fromUtf8(dangerous);
    return row;
}

// One line of a grouping: "key reports area", groups joined by '|'.
QString linesOf(const QVector<stats::Group> &groups)
{
    QStringList out;
    for (const stats::Group &g : groups)
        out << QStringLiteral("%1 %2 %3").arg(g.key).arg(g.reports).arg(g.area);
    return out.join(QLatin1Char('|'));
}

// Everything the figures say, every area to the last bit.
QString describe(const stats::Figures &f)
{
    QStringList out{QStringLiteral("%1 reports, %2 m², %3..%4")
                        .arg(f.reports)
                        .arg(f.area, 0, 'g', 17)
                        .arg(f.firstDate.toString(Qt::ISODate), f.lastDate.toString(Qt::ISODate))};
    for (int g = 0; g < stats::GroupingCount; ++g) {
        for (const stats::Group &group : f.by(Grouping(g)))
            out << QStringLiteral("%1 %2: %3 %4")
                       .arg(stats::groupingLabel(Grouping(g)), group.key)
                       .arg(group.reports)
                       .arg(group.area, 0, 'g', 17);
    }
    return out.join(QLatin1Char('\n'));
}

QString describe(const QVector<stats::RegisterLine> &lines)
{
    QStringList out;
    for (const stats::RegisterLine &l : lines)
        out << QStringList{l.fileNo,  l.client,
                           l.address, l.appraised.toString(Qt::ISODate),
                           l.grade,   QString::number(l.area, 'g', 17)}
                   .join(QLatin1Char('\t'));
    return out.join(QLatin1Char('\n'));
}

// Texts as values, the null value as nullptr.
QVariantList valuesOf(std::initializer_list<const char *> texts)
{
    QVariantList out;
    for (const char *t : texts)
        out << (t ? QVariant(QString::fromUtf8(t)) : QVariant());
    return out;
}

// A year of reports as offices and other programs leave them: numbers shared by several
// reports or missing, texts empty, blank, hostile or beyond the BMP, dates missing, invalid or
// not dates at all, areas as numbers, whole numbers and texts of numbers (a text that is no
// number, "1,5", cannot be imported into a server year at all), calculation rows with
// counts padded with blanks, missing, negative or no numbers, and rows of no report.
class AwkwardYear
{
public:
    explicit AwkwardYear(quint32 seed) : m_random(seed)
    {
        for (int i = 0; i < 120; ++i)
            m_numbers << QStringLiteral("R%1").arg(i, 3, 10, QLatin1Char('0'));
    }
    void write(const QString &path)
    {
        reportdb::create(path);
        const sql::Connection c = reportdb::openConnection(path, QStringLiteral("awkward"));
        sql::Transaction tx(c.database()); // one sync, not one a row
        writeReports(c.database());
        writeCalcuRows(c.database());
        writeGradings(c.database());
        tx.commit();
    }

private:
    QVariant pick(const QVariantList &from)
    {
        return from.at(int(m_random.bounded(quint32(from.size()))));
    }
    QVariant date(int i)
    {
        // A day's first and last second, and the next day's first.
        const QVariantList edges =
            valuesOf({"2024-03-05 00:00:00", "2024-03-05 23:59:59", "2024-03-06 00:00:00"});
        if (i < edges.size()) return edges.at(i);
        if (m_random.bounded(10) < 2)
            return pick(valuesOf({nullptr, "", "garbage", "2024-02-30 00:00:00", "2024-03-05"}));
        const QDateTime when(QDate(2023, 12, 1).addDays(m_random.bounded(430)),
                             m_random.bounded(3) ? QTime(0, 0)
                                                 : QTime(m_random.bounded(24), 59, 59));
        return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    QVariant area()
    {
        if (m_random.bounded(3)) return double(m_random.bounded(100000)) / 100;
        return pick({QVariant(), qlonglong(80), QStringLiteral(" 7 "), QStringLiteral("1.5"), 0.1,
                     1e6 / 3});
    }
    void writeReports(const QSqlDatabase &db)
    {
        const QVariantList texts =
            valuesOf({"砖混", "框架", "砖木", " 框架", "", "  ", nullptr,
                      "O'Brien'; drop table ProjectTab; --", "50%_off\\", "\U00020000\U00020001"});
        const QVariantList places = valuesOf(
            {"西湖路1号", "AB路2号", "ab巷", "上城区100%", "O'Brien", "", nullptr, "\U00020000"});
        sql::Statement report(db, QStringLiteral("insert into ProjectTab (FileNo, Client, "
                                                 "Address, StrucStyle, BldgPurpose, ApprDate, "
                                                 "Appraiser, BuildAreaHowff, BuildAreaTrade, "
                                                 "BuildAreaGarage, BuildAreaFactory, "
                                                 "BuildAreaOther) values (:n, :c, :a, :s, :p, "
                                                 ":d, :r, :a1, :a2, :a3, :a4, :a5)"));
        for (int i = 0; i < 400; ++i) {
            // A report without a number and one with an empty number: both are counted with the
            // rows of the empty number, never with those without a number.
            QVariantMap v{{QStringLiteral("n"), i < 2 ? m_numbers.at(i) : pick(m_numbers)},
                          {QStringLiteral("c"), pick(places)},
                          {QStringLiteral("a"), pick(places)},
                          {QStringLiteral("s"), pick(texts)},
                          {QStringLiteral("p"), pick(texts)},
                          {QStringLiteral("d"), date(i)},
                          {QStringLiteral("r"), pick(texts)}};
            for (int a = 1; a <= 5; ++a)
                v.insert(QStringLiteral("a%1").arg(a), area());
            report.run(v);
        }
    }
    // About a third of the reports graded by the 2016 method (with a grade, none, or one no
    // grade at all), a few chosen back to 1999, and one entry of no report.
    void writeGradings(const QSqlDatabase &db)
    {
        sql::Statement entry(db, QStringLiteral("insert into ReportGrading values (:r, :m, :g, "
                                                "'{}')"));
        const QVariantList grades = valuesOf({"A", "B", "C", "D", "", nullptr, "Z", "CC"});
        for (int row = 1; row <= 400; ++row) {
            const quint32 pick = m_random.bounded(30);
            if (pick >= 11) continue;
            entry.run({{QStringLiteral("r"), row},
                       {QStringLiteral("m"), pick < 10 ? 2016 : 1999},
                       {QStringLiteral("g"), grades.at(int(pick % quint32(grades.size())))}});
        }
        entry.run({{QStringLiteral("r"), 100000},
                   {QStringLiteral("m"), 2016},
                   {QStringLiteral("g"), QStringLiteral("A")}});
    }
    void writeCalcuRows(const QSqlDatabase &db)
    {
        // The well-formed values first: most rows take only those, so most reports get a grade.
        const QVariantList parts = valuesOf({"地基基础", "承重结构", "围护结构", "", nullptr});
        const QVariantList names = valuesOf({"地基", "基础", "柱", "墙段", "主梁", "屋架", "次梁",
                                             "板", "围护构件", "栏杆", nullptr});
        const QVariantList totals =
            valuesOf({"10", "20", " 7 ", "40", "100", "0", "", nullptr, "x", "-1", "3.5"});
        const QVariantList dangerous = valuesOf({"0", "1", "2", " 3", "5", "12", "", nullptr, "x"});
        sql::Statement row(db, QStringLiteral("insert into CalcuData (FileNo, PartNumber, "
                                              "BldgConstitute, ComponentName, ComponentTotal, "
                                              "DangerComponentNumber) values (:n, :i, :p, :c, "
                                              ":t, :d)"));
        for (int i = 0; i < 600; ++i) {
            const bool plain = i < 2 || m_random.bounded(15) != 0;
            const auto choose = [&](const QVariantList &from, int wellFormed) {
                return plain ? from.at(int(m_random.bounded(wellFormed))) : pick(from);
            };
            // A row that cannot be graded without a number, a plain one of the empty number.
            row.run({{QStringLiteral("n"), i < 2 ? m_numbers.at(i) : pick(m_numbers)},
                     {QStringLiteral("i"), QString::number(i % 7 + 1)},
                     {QStringLiteral("p"), choose(parts, 3)},
                     {QStringLiteral("c"), choose(names, 9)},
                     {QStringLiteral("t"), i == 0 ? QStringLiteral("10x") : choose(totals, 5)},
                     {QStringLiteral("d"), choose(dangerous, 4)}});
        }
    }

    QRandomGenerator m_random;
    QVariantList m_numbers = valuesOf({nullptr, "", " R001", "R%_1", "\U00020000"});
};

// Reshapes an awkward year as files of other programs and long use leave it: row ids with gaps,
// below zero and near the top of their range, deleted reports, calculation rows stored out of
// their reports' order; with `foreign`, without our index and trigger.
void reshape(const QSqlDatabase &db, bool foreign)
{
    for (const char *statement :
         {"update ProjectTab set rowid = -rowid where rowid % 7 = 0",
          "update ProjectTab set rowid = rowid + 4611686018427387904 where rowid % 5 = 0",
          "update ProjectTab set rowid = rowid * 1000 where rowid between 1 and 100",
          "delete from ProjectTab where rowid % 11 = 3",
          "update CalcuData set rowid = 9223372036854775000 - rowid where rowid % 4 = 0",
          "update CalcuData set rowid = -rowid where rowid % 9 = 0",
          // dates whose time of day moves or spoils them
          "update ProjectTab set ApprDate = '2024-03-31 24:00:00' where rowid % 13 = 1",
          "update ProjectTab set ApprDate = '2024-03-31 08:00:00' where rowid % 13 = 4",
          "update ProjectTab set ApprDate = '2024-02-29 23:59:60' where rowid % 13 = 2",
          "update ProjectTab set ApprDate = '2024-04-01T10:00:00' where rowid % 13 = 3"})
        sql::exec(db, QString::fromLatin1(statement));
    if (foreign) {
        sql::exec(db, QStringLiteral("drop index CalcuDataFileNo"));
        sql::exec(db, QStringLiteral("drop trigger ProjectTabIdentity"));
    }
}

// The same database in memory, where the count reads it in one pass on the caller's thread.
sql::Connection inMemory(const QSqlDatabase &file)
{
    sql::Connection copy(sql::uniqueConnectionName(QStringLiteral("memory")));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), copy.name());
    db.setDatabaseName(QStringLiteral(":memory:"));
    if (!db.open()) throw AppError(db.lastError().text());
    sqlite3_backup *backup =
        sqlite3_backup_init(rawsqlite::handleOf(db), "main", rawsqlite::handleOf(file), "main");
    if (!backup || sqlite3_backup_step(backup, -1) != SQLITE_DONE)
        throw AppError(QStringLiteral("the copy into memory failed"));
    sqlite3_backup_finish(backup);
    return copy;
}

// Every report, then ranges of random days, open at either end or both.
QVector<stats::Scope> randomRanges(QRandomGenerator &random, int count)
{
    const auto anyDay = [&] {
        return std::optional<QDate>(QDate(2023, 11, 20).addDays(random.bounded(470)));
    };
    QVector<stats::Scope> out(count);
    for (int i = 1; i < count; ++i) {
        const quint32 ends = random.bounded(4);
        if (ends & 1) out[i].from = anyDay();
        if (ends & 2) out[i].to = random.bounded(3) ? anyDay() : out[i].from;
    }
    return out;
}

// Counts each scope on the file and on its copy in memory, which is counted in one pass with
// the range in SQL: the figures must be the same to the last bit.
void compareWithOnePass(const QString &path, const QVector<stats::Scope> &scopes)
{
    const sql::Connection file = reportdb::openConnection(path, QStringLiteral("kept"));
    const sql::Connection memory = inMemory(file.database());
    for (const stats::Scope &scope : scopes) {
        const std::optional<stats::Figures> kept = stats::count(file.database(), scope);
        const std::optional<stats::Figures> onePass = stats::count(memory.database(), scope);
        QVERIFY(kept && onePass);
        QCOMPARE(describe(*kept), describe(*onePass));
    }
}

constexpr int ServerYear = 2024;

serverdb::Address testServer(const QString &database)
{
    serverdb::Address a;
    a.host = qEnvironmentVariable("LUMAREL_TEST_PGHOST");
    a.database = database;
    a.user = QStringLiteral("postgres");
    return a;
}

} // namespace

Q_DECLARE_METATYPE(stats::Scope)

// Figures counted by the program against the same figures counted by hand from a small year
// of reports whose grades, structures, purposes, months, appraisers and areas are known.
class TestStatistics : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;
    std::optional<sql::Connection> m_db;

private slots:
    void initTestCase()
    {
        m_path = m_dir.filePath(QStringLiteral("year.had"));
        reportdb::create(m_path);
        m_db.emplace(reportdb::openConnection(m_path, QStringLiteral("stats")));
        const QSqlDatabase db = m_db->database();
        // FileNo, structure, purpose, date, appraiser, address, the five areas.
        sql::exec(db, QStringLiteral(
                          "insert into ProjectTab (FileNo, StrucStyle, BldgPurpose, ApprDate, "
                          "Appraiser, Address, BuildAreaHowff, BuildAreaTrade, BuildAreaGarage, "
                          "BuildAreaFactory, BuildAreaOther) values "
                          "('R1', '砖混', '住宅', '2024-01-15 00:00:00', '张三', '西湖区1号', "
                          "100, 20, null, null, null),"
                          "('R2', '框架', '商业', '2024-01-20 10:00:00', '李四', '上城区2号', "
                          "200.5, null, null, null, null),"
                          "('R3', '砖混', '住宅', '2024-03-02 00:00:00', '张三', '西湖区3号', "
                          "'abc', null, null, null, 50),"
                          "('R4', '砖木', '住宅', null, '', '西湖区4号', null, null, null, "
                          "null, null),"
                          "('R5', '砖混', '', '2024-03-31 23:59:59', '李四', '西湖区5号', null, "
                          "null, 30, null, null),"
                          "('R6', '框架', '商业', '2024-12-01 00:00:00', '王五', '上城区6号', "
                          "null, null, null, 1000, null),"
                          "('R7', '框架', '住宅', '2024-02-10 00:00:00', '张三', '西湖区7号', "
                          "10, null, null, null, null),"
                          "('R1', '砖混', '住宅', '2024-01-16 00:00:00', '王五', '西湖区8号', "
                          "5, null, null, null, null)"));
        using calcudata::CalcuRows;
        // B (the worked example), C, D outright, none, an empty table, B, a count that is no
        // number; the eighth report shares R1's rows.
        reportstore::SaveCalcuRows(
            db, QStringLiteral("R1"),
            {member("地基基础", "基础", "10", "0"), member("承重结构", "柱", "20", "3"),
             member("承重结构", "墙段", "40", "2"), member("承重结构", "板", "50", "5"),
             member("围护结构", "围护构件", "30", "6")});
        reportstore::SaveCalcuRows(
            db, QStringLiteral("R2"),
            {member("地基基础", "基础", "10", "1"), member("承重结构", "柱", "20", "4"),
             member("承重结构", "主梁", "10", "3"), member("围护结构", "围护构件", "10", "5")});
        reportstore::SaveCalcuRows(db, QStringLiteral("R3"),
                                   {member("地基基础", "地基", "10", "10")});
        reportstore::SaveCalcuRows(db, QStringLiteral("R5"), assess::ClearCalcuTable());
        reportstore::SaveCalcuRows(db, QStringLiteral("R6"), {member("承重结构", "板", "20", "1")});
        reportstore::SaveCalcuRows(db, QStringLiteral("R7"), {member("承重结构", "板", "x", "1")});
    }
    void cleanupTestCase() { m_db.reset(); }

    // Another program may have stored a count as bytes instead of text: it counts as its text,
    // and a value read that way never stands in for another report's.
    void countsStoredAsBytes()
    {
        const QString path = m_dir.filePath(QStringLiteral("bytes.had"));
        reportdb::create(path);
        const sql::Connection c = reportdb::openConnection(path, QStringLiteral("bytes"));
        const QSqlDatabase db = c.database();
        sql::exec(db,
                  QStringLiteral("insert into ProjectTab (FileNo) values ('T1'), ('T2'), ('T3')"));
        sql::exec(db, QStringLiteral("insert into CalcuData (FileNo, BldgConstitute, "
                                     "ComponentName, ComponentTotal, DangerComponentNumber) "
                                     "values ('T1', '地基基础', '柱', '12', '12'), "
                                     "('T2', '地基基础', '柱', x'3132', '12'), "
                                     "('T3', '地基基础', '柱', '48', '12')"));
        const QString twelve = stats::gradeOf({member("地基基础", "柱", "12", "12")});
        const QString fortyEight = stats::gradeOf({member("地基基础", "柱", "48", "12")});
        QVERIFY(twelve != fortyEight);
        QStringList grades;
        for (const stats::RegisterLine &line : stats::registerLines(db, stats::Scope()))
            grades << line.fileNo + QLatin1Char(':') + line.grade;
        QCOMPARE(grades,
                 QStringList({QStringLiteral("T1:") + twelve, QStringLiteral("T2:") + twelve,
                              QStringLiteral("T3:") + fortyEight}));
    }

    void figures_data()
    {
        QTest::addColumn<int>("scope");
        QTest::addColumn<int>("grouping");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("reports");
        const int all = 0, range = 1, query = 2;
        QTest::newRow("every report by grade")
            << all << int(Grouping::Grade)
            << "A级 0 0|B级 3 1125|C级 1 200.5|D级 1 50|未评定 2 30|计算表有误 1 10" << 8;
        QTest::newRow("every report by structure")
            << all << int(Grouping::Structure) << "砖混 4 205|框架 3 1210.5|砖木 1 0" << 8;
        QTest::newRow("every report by purpose")
            << all << int(Grouping::Purpose) << "住宅 5 185|商业 2 1200.5|（未填） 1 30" << 8;
        QTest::newRow("every report by month")
            << all << int(Grouping::Month)
            << "2024年01月 3 325.5|2024年02月 1 10|2024年03月 2 80|2024年12月 1 1000|"
               "（无日期） 1 0"
            << 8;
        QTest::newRow("every report by appraiser")
            << all << int(Grouping::Appraiser) << "张三 3 180|李四 2 230.5|王五 2 1005|（未填） 1 0"
            << 8;
        QTest::newRow("16 January to 31 March, whole days")
            << range << int(Grouping::Grade)
            << "A级 0 0|B级 1 5|C级 1 200.5|D级 1 50|未评定 1 30|计算表有误 1 10" << 5;
        QTest::newRow("the window's query: 上城")
            << query << int(Grouping::Grade) << "A级 0 0|B级 1 1000|C级 1 200.5|D级 0 0|未评定 0 0"
            << 2;
    }
    void figures()
    {
        QFETCH(int, scope);
        QFETCH(int, grouping);
        QFETCH(QString, expected);
        QFETCH(int, reports);
        stats::Scope s;
        if (scope == 1) {
            s.from = QDate(2024, 1, 16);
            s.to = QDate(2024, 3, 31);
        } else if (scope == 2) {
            s.query = reportquery::Criteria{QDate(2024, 1, 1), QDate(2024, 12, 31),
                                            reportquery::Item::Address, QStringLiteral("上城")};
        }
        int lastProgress = -1;
        const std::optional<stats::Figures> f =
            stats::count(m_db->database(), s, [&](int permille) { lastProgress = permille; });
        QVERIFY(f);
        QCOMPARE(linesOf(f->by(Grouping(grouping))), expected);
        QCOMPARE(f->reports, qint64(reports));
        qint64 sum = 0;
        for (const stats::Group &g : f->by(Grouping(grouping)))
            sum += g.reports;
        QCOMPARE(sum, f->reports);
        QCOMPARE(lastProgress, 1000);
        if (scope == 0) { // the dates the reports span, offered as the range
            QCOMPARE(f->firstDate, QDate(2024, 1, 15));
            QCOMPARE(f->lastDate, QDate(2024, 12, 1));
        }
    }

    // A date stored without a time of day, as other programs write it, is counted on its day
    // at either end of a range, by the statistics, the register and the window's query alike.
    void bareDatesCountOnTheirDay_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<bool>("byQuery");
        QTest::addColumn<QString>("expected"); // the numbers counted, in list order
        const QDate june14(2024, 6, 14), june15(2024, 6, 15), june30(2024, 6, 30),
            july1(2024, 7, 1);
        QTest::newRow("15 to 30 June") << june15 << june30 << false << "B C D E";
        QTest::newRow("14 to 15 June") << june14 << june15 << false << "A B D";
        QTest::newRow("1 July") << july1 << july1 << false << "F";
        // The query's last day ends at its midnight, the first begins at it.
        QTest::newRow("query, 15 to 30 June") << june15 << june30 << true << "B C D";
    }
    void bareDatesCountOnTheirDay()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(bool, byQuery);
        QFETCH(QString, expected);
        const QString path = m_dir.filePath(QStringLiteral("baredates.had"));
        if (!QFileInfo::exists(path)) {
            reportdb::create(path);
            const sql::Connection c = reportdb::openConnection(path, QStringLiteral("bare"));
            sql::exec(c.database(),
                      QStringLiteral("insert into ProjectTab (FileNo, ApprDate) values "
                                     "('A', '2024-06-14'), ('B', '2024-06-15'), "
                                     "('C', '2024-06-30'), ('D', '2024-06-15 08:00:00'), "
                                     "('E', '2024-06-30 23:59:59'), ('F', '2024-07-01')"));
        }
        const sql::Connection c = reportdb::openConnection(path, QStringLiteral("bare"));
        stats::Scope scope;
        if (byQuery)
            scope.query = reportquery::Criteria{from, to, reportquery::Item::Address, QString()};
        else {
            scope.from = from;
            scope.to = to;
        }
        QStringList numbers;
        for (const stats::RegisterLine &line : stats::registerLines(c.database(), scope))
            numbers << line.fileNo;
        QCOMPARE(numbers.join(QLatin1Char(' ')), expected);
        const std::optional<stats::Figures> f = stats::count(c.database(), scope);
        QVERIFY(f);
        QCOMPARE(f->reports, qint64(numbers.size()));
    }

    // Infinity or "not a number" stored by another program, or areas whose sum no number
    // holds, are never computed into a figure that prints as "inf" or "nan": the area of the
    // report and of every sum it is in shows as an error, on paper, in the register and in the
    // workbook alike; the counts stay whole.
    void nonFiniteAreasShowAnError()
    {
        const QString path = m_dir.filePath(QStringLiteral("nonfinite.had"));
        reportdb::create(path);
        const sql::Connection c = reportdb::openConnection(path, QStringLiteral("nonfinite"));
        sql::exec(c.database(),
                  QStringLiteral("insert into ProjectTab (FileNo, StrucStyle, BuildAreaHowff, "
                                 "BuildAreaTrade) values ('A', '砖混', 10, null), "
                                 "('B', '砖混', 1e999, 5), ('C', '框架', 1e308, null), "
                                 "('D', '框架', 1e308, null), ('E', '砖木', 'nan', 2), "
                                 "('F', '砖木', '-inf', null)"));
        const std::optional<stats::Figures> f = stats::count(c.database(), stats::Scope());
        QVERIFY(f);
        QCOMPARE(f->reports, qint64(6));
        QStringList areas;
        for (const stats::Group &g : f->by(Grouping::Structure))
            areas << g.key + QLatin1Char(' ') + QString::number(g.reports) + QLatin1Char(' ') +
                         areanumber::fixedText(g.area);
        QCOMPARE(areas.join(QLatin1Char('|')),
                 QStringLiteral("框架 2 数值有误|砖木 2 数值有误|砖混 2 数值有误"));

        // The printed page and the register.
        RecordingCanvas page;
        drawStatisticsPage(page, 600, 600, QSize(4961, 7016), *f, Grouping::Structure,
                           QStringLiteral("year2024"), QStringLiteral("全部日期"));
        RecordingCanvas sheet;
        reportregister::drawPage(sheet, 600, 600, QSize(4961, 7016),
                                 stats::registerLines(c.database(), stats::Scope()), 1,
                                 QStringLiteral("year2024"));
        for (const RecordingCanvas *canvas : {&page, &sheet}) {
            QStringList texts;
            for (const RecordingCanvas::Op &op : canvas->ops)
                texts << op.text;
            const QString all = texts.join(QLatin1Char('|'));
            QVERIFY2(all.contains(QStringLiteral("数值有误")), qPrintable(all));
            QVERIFY2(!all.contains(QStringLiteral("inf"), Qt::CaseInsensitive) &&
                         !all.contains(QStringLiteral("nan"), Qt::CaseInsensitive),
                     qPrintable(all));
        }
        QVERIFY(!sheet.ops.isEmpty());

        // The workbook: every cell a number or a text a spreadsheet program opens.
        const QString book = m_dir.filePath(QStringLiteral("nonfinite.xlsx"));
        writeStatisticsWorkbook(book, *f, QStringLiteral("全部日期"));
        QProcess unzip;
        unzip.start(QStringLiteral("python3"),
                    {QStringLiteral("-c"),
                     QStringLiteral("import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1])\n"
                                    "print(''.join(z.read(n).decode() for n in z.namelist() "
                                    "if n.startswith('xl/')))"),
                     book});
        if (!unzip.waitForFinished(60000) || unzip.exitCode() != 0)
            QSKIP("python3 cannot read the workbook here");
        const QString xml = QString::fromUtf8(unzip.readAllStandardOutput());
        QVERIFY(xml.contains(QStringLiteral("数值有误")));
        static const QRegularExpression badCell(QStringLiteral("<v>[^<]*(inf|nan)[^<]*</v>"),
                                                QRegularExpression::CaseInsensitiveOption);
        QVERIFY2(!xml.contains(badCell), qPrintable(xml.left(2000)));
    }

    // Many groups are shown as the first ones and one line for the rest, which sums them.
    void firstGroupsSumTheRest_data()
    {
        QTest::addColumn<int>("groups");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("last"); // the last group shown: "key reports area"
        QTest::newRow("fewer") << 5 << 20 << "G5 5 50";
        QTest::newRow("as many") << 20 << 20 << "G20 20 200";
        QTest::newRow("one more") << 21 << 20 << "其余 2 组 41 410";
        QTest::newRow("thousands") << 5000 << 20 << "其余 4981 组 12502310 1.25023e+08";
    }
    void firstGroupsSumTheRest()
    {
        QFETCH(int, groups);
        QFETCH(int, limit);
        QFETCH(QString, last);
        QVector<stats::Group> all;
        qint64 reports = 0;
        for (int i = 1; i <= groups; ++i) {
            all.append({QStringLiteral("G%1").arg(i), i, 10.0 * i});
            reports += i;
        }
        const QVector<stats::Group> shown = stats::firstGroups(all, limit);
        QCOMPARE(shown.size(), qMin(groups, limit));
        QCOMPARE(linesOf({shown.constLast()}), last);
        qint64 sum = 0;
        for (const stats::Group &g : shown)
            sum += g.reports;
        QCOMPARE(sum, reports);
    }

    // A graded report's grade is the grade command's for its stored rows.
    void gradeIsTheGradeCommands()
    {
        for (const char *number : {"R1", "R2", "R3", "R6"}) {
            const calcudata::CalcuRows rows =
                reportstore::LoadCalcuRows(m_db->database(), QString::fromLatin1(number));
            QString command = assess::ComputeDangerGrade(rows).grade;
            if (command == QLatin1String("D")) command = QStringLiteral("D级");
            QCOMPARE(stats::gradeOf(rows), command);
        }
        // What the grade command refuses, and what it cannot grade for want of members.
        QCOMPARE(stats::gradeOf({member("承重结构", "板", "x", "1")}), stats::CannotGrade);
        QVERIFY_THROWS_EXCEPTION(AppError, assess::ComputeDangerGrade(calcudata::CalcuRows{
                                               member("承重结构", "板", "x", "1")}));
        QCOMPARE(stats::gradeOf(assess::ClearCalcuTable()), stats::NotGraded);
        QCOMPARE(stats::gradeOf({}), stats::NotGraded);
    }

    // A year with reports of both methods counts each by its own method's grade: the figures
    // and the register equal a count made report by report from the stored entries and tables.
    void countsEachReportByItsMethod()
    {
        const QString file = m_dir.filePath(QStringLiteral("methods.had"));
        QFile::remove(file);
        AwkwardYear(7).write(file);
        const sql::Connection c = reportdb::openConnection(file, QStringLiteral("methods"));
        QHash<QString, qint64> grades, methods;
        QStringList register_;
        QSqlQuery q =
            sql::exec(c.database(), QStringLiteral("select p.FileNo, g.Method, g.Grade from "
                                                   "ProjectTab p left join ReportGrading g on "
                                                   "g.ReportRow = p.rowid order by p.rowid"));
        while (q.next()) {
            const bool by2016 = q.value(1).toInt() == 2016;
            const QString stored = q.value(2).toString();
            const QString grade = !by2016 ? stats::gradeOf(reportstore::LoadCalcuRows(
                                                c.database(), q.value(0).toString()))
                                  : stored.size() == 1 && QStringLiteral("ABCD").contains(stored)
                                      ? stored + QStringLiteral("级")
                                      : stats::NotGraded;
            ++grades[grade];
            ++methods[by2016 ? QStringLiteral("2016标准") : QStringLiteral("1999标准")];
            register_ << grade;
        }
        const std::optional<stats::Figures> f = stats::count(c.database(), stats::Scope());
        QVERIFY(f);
        for (const stats::Group &g : f->by(Grouping::Grade))
            QCOMPARE(g.reports, grades.value(g.key));
        QCOMPARE(linesOf(f->by(Grouping::Method)).section(QLatin1Char(' '), 0, 1),
                 QStringLiteral("2016标准 %1").arg(methods.value(QStringLiteral("2016标准"))));
        QCOMPARE(f->by(Grouping::Method).at(1).reports, methods.value(QStringLiteral("1999标准")));
        QVERIFY(methods.value(QStringLiteral("2016标准")) > 50);
        QStringList counted;
        for (const stats::RegisterLine &l : stats::registerLines(c.database(), stats::Scope()))
            counted << l.grade;
        QCOMPARE(counted, register_);
    }
    // A year imported into the server gives the same figures and register, report by report,
    // as the file it came from, for every scope a window can ask.
    void aServerYearCountsLikeItsFile_data()
    {
        QTest::addColumn<stats::Scope>("scope");
        using reportquery::Criteria;
        using reportquery::Item;
        stats::Scope all;
        QTest::newRow("every report") << all;
        stats::Scope months;
        months.from = QDate(2024, 2, 1);
        months.to = QDate(2024, 6, 30);
        QTest::newRow("February to June") << months;
        stats::Scope day;
        day.from = day.to = QDate(2024, 3, 5);
        QTest::newRow("one day") << day;
        stats::Scope road;
        road.query =
            Criteria{QDate(2024, 1, 1), QDate(2024, 12, 31), Item::Address, QStringLiteral("路")};
        QTest::newRow("query: 路 in the address") << road;
        stats::Scope latin;
        latin.query =
            Criteria{QDate(2023, 1, 1), QDate(2025, 12, 31), Item::Address, QStringLiteral("ab")};
        QTest::newRow("query: Latin letters in either case") << latin;
        stats::Scope percent;
        percent.query =
            Criteria{QDate(2023, 1, 1), QDate(2025, 12, 31), Item::FileNo, QStringLiteral("%_")};
        QTest::newRow("query: a literal %_ in the number") << percent;
        stats::Scope both;
        both.query =
            Criteria{QDate(2024, 1, 1), QDate(2024, 12, 31), Item::Client, QStringLiteral("'")};
        both.from = QDate(2024, 4, 1);
        both.to = QDate(2024, 9, 30);
        QTest::newRow("query and dates: a quote in the client") << both;
    }
    void aServerYearCountsLikeItsFile()
    {
        QFETCH(stats::Scope, scope);
        if (qEnvironmentVariableIsEmpty("LUMAREL_TEST_PGHOST"))
            QSKIP("LUMAREL_TEST_PGHOST is not set: no test server (scripts/test.sh starts one)");
        const QString file = m_dir.filePath(QStringLiteral("awkward.had"));
        const serverdb::Address server = testServer(QStringLiteral("lumarel_statistics"));
        sql::Connection fromFile, fromServer;
        try {
            if (!QFileInfo::exists(file)) {
                AwkwardYear(20241213).write(file);
                recreateTestDatabase(testServer(QStringLiteral("postgres")), server.database);
                const sql::Connection admin = serverdb::connect(server, QStringLiteral("admin"));
                serverdb::initYear(admin.database(), ServerYear);
                serverdb::useYear(admin.database(), ServerYear);
                QVERIFY(serverdb::importFile(file, admin.database(), false));
            }
            fromFile = ReportPlace::file(file).connect(QStringLiteral("file"));
            fromServer = ReportPlace::server(server, ServerYear).connect(QStringLiteral("server"));
        } catch (const AppError &e) {
            QFAIL(qPrintable(e.message()));
        }

        const std::optional<stats::Figures> expected = stats::count(fromFile.database(), scope);
        QVERIFY(expected);
        QVERIFY(expected->reports > 0);
        int lastProgress = -1;
        const std::optional<stats::Figures> counted = stats::count(
            fromServer.database(), scope, [&](int permille) { lastProgress = permille; });
        QVERIFY(counted);
        QCOMPARE(describe(*counted), describe(*expected));
        QCOMPARE(lastProgress, 1000);
        const QVector<stats::RegisterLine> lines = stats::registerLines(fromFile.database(), scope);
        QCOMPARE(lines.size(), expected->reports);
        QCOMPARE(describe(stats::registerLines(fromServer.database(), scope)), describe(lines));
        if (!scope.query && !scope.from) {
            // The year is awkward enough to reach every kind of grade.
            int kinds = 0;
            for (const stats::Group &g : expected->by(Grouping::Grade))
                kinds += g.reports > 0 ? 1 : 0;
            QVERIFY2(kinds >= 5, qPrintable(describe(*expected)));
        }
    }

    // A register line's area is the sum of all five area columns (each column a different
    // amount, so any one left out shows), and the total under the last of several pages is that
    // of every line, not of the last page's lines; no other page has a total.
    void registerAreasOverSeveralPages()
    {
        const QString path = m_dir.filePath(QStringLiteral("register.had"));
        reportdb::create(path);
        const sql::Connection c = reportdb::openConnection(path, QStringLiteral("register"));
        {
            sql::Transaction tx(c.database());
            sql::Statement insert(c.database(),
                                  QStringLiteral("insert into ProjectTab (FileNo, BuildAreaHowff, "
                                                 "BuildAreaTrade, BuildAreaGarage, "
                                                 "BuildAreaFactory, BuildAreaOther) values (:n, "
                                                 ":a1, :a2, :a3, :a4, :a5)"));
            for (int i = 1; i <= 80; ++i)
                insert.run({{QStringLiteral("n"), QStringLiteral("D%1").arg(i)},
                            {QStringLiteral("a1"), double(i)},
                            {QStringLiteral("a2"), 0.5},
                            {QStringLiteral("a3"), 0.25},
                            {QStringLiteral("a4"), 2.0},
                            {QStringLiteral("a5"), 4.0}});
            tx.commit();
        }
        const QVector<stats::RegisterLine> lines =
            stats::registerLines(c.database(), stats::Scope());
        QCOMPARE(lines.size(), 80);
        for (int i = 0; i < 80; ++i)
            QCOMPARE(lines.at(i).area, i + 1 + 6.75);
        const QSize page(4961, 7016); // A4 at 600 dpi
        const int pages =
            reportregister::pageCount(lines.size(), reportregister::linesPerPage(600, page));
        QVERIFY(pages >= 3);
        QStringList totals; // page: the total's line
        for (int n = 1; n <= pages; ++n) {
            RecordingCanvas canvas;
            reportregister::drawPage(canvas, 600, 600, page, lines, n, QStringLiteral("year"));
            QStringList texts;
            for (const RecordingCanvas::Op &op : canvas.ops)
                texts << op.text;
            const qsizetype at = texts.indexOf(QStringLiteral("合计"));
            if (at < 0) continue;
            QStringList cells; // the total's line: its cells that hold a text
            for (const QString &t : texts.mid(at))
                if (!t.isEmpty()) cells << t;
            totals << QStringLiteral("%1: %2").arg(n).arg(cells.mid(0, 3).join(QLatin1Char(' ')));
        }
        // 1 + 2 + … + 80 and 80 × 6.75: 3240 + 540.
        QCOMPARE(totals, QStringList{QStringLiteral("%1: 合计 80 份 3780.00").arg(pages)});
    }

    // A file's reports are counted in shares side by side; the figures, every area to the last
    // bit, are those of one pass over the same reports (the count of a copy in memory).
    void aFileCountsLikeOnePass_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<bool>("foreign");
        QTest::addColumn<stats::Scope>("scope");
        stats::Scope all;
        stats::Scope months;
        months.from = QDate(2024, 2, 1);
        months.to = QDate(2024, 6, 30);
        stats::Scope road;
        road.query = reportquery::Criteria{QDate(2024, 1, 1), QDate(2024, 12, 31),
                                           reportquery::Item::Address, QStringLiteral("路")};
        road.from = QDate(2024, 3, 5);
        for (quint32 seed : {1u, 2u, 3u, 4u}) {
            const bool foreign = seed % 2 == 0;
            QTest::addRow("year %u, every report", seed) << seed << foreign << all;
            QTest::addRow("year %u, February to June", seed) << seed << foreign << months;
            QTest::addRow("year %u, query and first day", seed) << seed << foreign << road;
        }
    }
    void aFileCountsLikeOnePass()
    {
        QFETCH(quint32, seed);
        QFETCH(bool, foreign);
        QFETCH(stats::Scope, scope);
        const QString path = m_dir.filePath(QStringLiteral("shares-%1.had").arg(seed));
        if (!QFileInfo::exists(path)) {
            AwkwardYear(seed).write(path);
            const sql::Connection c = reportdb::openConnection(path, QStringLiteral("reshape"));
            reshape(c.database(), foreign);
        }
        const sql::Connection file = reportdb::openConnection(path, QStringLiteral("shares"));
        const sql::Connection memory = inMemory(file.database());
        const std::optional<stats::Figures> onePass = stats::count(memory.database(), scope);
        int lastProgress = -1;
        const std::optional<stats::Figures> shared =
            stats::count(file.database(), scope, [&](int permille) { lastProgress = permille; });
        QVERIFY(onePass && shared);
        QVERIFY(onePass->reports > 0);
        QCOMPARE(describe(*shared), describe(*onePass));
        QCOMPARE(lastProgress, 1000);
    }

    // Thousands of appraisers, their names sharing beginnings, of other lengths, blank or beyond
    // the BMP: every name is a group of its own, in the order of most reports, then of the
    // names' code units, the empty name last; in a file's shares as in one pass.
    void manyGroupsInTheirOrder_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<bool>("onePass");
        for (quint32 seed : {11u, 12u, 13u}) {
            QTest::addRow("names %u, a file", seed) << seed << false;
            QTest::addRow("names %u, one pass", seed) << seed << true;
        }
    }
    void manyGroupsInTheirOrder()
    {
        QFETCH(quint32, seed);
        QFETCH(bool, onePass);
        QRandomGenerator random(seed);
        const QStringList units = {QStringLiteral("张"),
                                   QStringLiteral("工"),
                                   QStringLiteral("A"),
                                   QStringLiteral("a"),
                                   QStringLiteral(" "),
                                   QString::fromUtf8("\U00020000"),
                                   QString::fromUtf8("\uE000"),
                                   QString::fromUtf8("\uFFEE"),
                                   QString::fromUtf8("\U0001F600"),
                                   QStringLiteral("1")};
        const auto name = [&]() -> QVariant {
            if (random.bounded(40) == 0) return {};
            QString text;
            for (int n = int(random.bounded(1, 8)); n > 0; --n)
                text += units.at(int(random.bounded(quint32(units.size()))));
            return text;
        };
        QVariantList pool;
        for (int i = 0; i < 300; ++i)
            pool << name();
        const QString path = m_dir.filePath(QStringLiteral("names-%1.had").arg(seed));
        QHash<QString, qint64> expected;
        if (!QFileInfo::exists(path)) {
            reportdb::create(path);
            const sql::Connection c = reportdb::openConnection(path, QStringLiteral("names"));
            sql::Transaction tx(c.database());
            sql::Statement report(c.database(), QStringLiteral("insert into ProjectTab (FileNo, "
                                                               "Appraiser) values (:n, :r)"));
            for (int i = 0; i < 3000; ++i) {
                const QVariant appraiser = random.bounded(3) ? pool.at(i % 300) : name();
                report.run({{QStringLiteral("n"), QStringLiteral("N%1").arg(i)},
                            {QStringLiteral("r"), appraiser}});
            }
            tx.commit();
        }
        const sql::Connection file = reportdb::openConnection(path, QStringLiteral("names"));
        {
            QSqlQuery q =
                sql::exec(file.database(), QStringLiteral("select Appraiser from ProjectTab"));
            while (q.next()) {
                const QString key = q.value(0).toString().trimmed();
                expected[key.isEmpty() ? stats::NoValue : key] += 1;
            }
        }
        std::optional<sql::Connection> memory;
        if (onePass) memory.emplace(inMemory(file.database()));
        const std::optional<stats::Figures> f =
            stats::count(onePass ? memory->database() : file.database(), stats::Scope());
        QVERIFY(f);
        QVector<stats::Group> order;
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            order << stats::Group{it.key(), it.value(), 0};
        std::sort(order.begin(), order.end(), [](const stats::Group &a, const stats::Group &b) {
            const bool aLast = a.key == stats::NoValue;
            if (aLast != (b.key == stats::NoValue)) return !aLast;
            if (a.reports != b.reports) return a.reports > b.reports;
            return QString::compare(a.key, b.key, Qt::CaseSensitive) < 0;
        });
        QVERIFY(order.size() > 500);
        QStringList want, got;
        for (const stats::Group &g : order)
            want << QStringLiteral("%1 %2").arg(g.key).arg(g.reports);
        for (const stats::Group &g : f->by(Grouping::Appraiser))
            got << QStringLiteral("%1 %2").arg(g.key).arg(g.reports);
        QCOMPARE(got.size(), want.size());
        QCOMPARE(got, want);
    }

    // A file counted again is counted from its reports as kept from the first count, for any
    // range: the figures are those of one pass over the range's reports, whatever the stored
    // dates (with and without a time of day, spoiled, numbers, bytes, none). A store from
    // another connection (also to a file in WAL mode), or another file put in the file's place,
    // is counted afresh.
    void aFileCountedAgainCountsLikeOnePass_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {21u, 22u, 23u})
            QTest::addRow("year %u", seed) << seed;
    }
    void aFileCountedAgainCountsLikeOnePass()
    {
        QFETCH(quint32, seed);
        const QString path = m_dir.filePath(QStringLiteral("again-%1.had").arg(seed));
        const auto write = [](const QString &to, quint32 year) {
            AwkwardYear(year).write(to);
            const sql::Connection c = reportdb::openConnection(to, QStringLiteral("reshape"));
            reshape(c.database(), year % 2 == 0);
            for (const char *statement :
                 {"update ProjectTab set ApprDate = 20240305 where rowid % 17 = 5",
                  "update ProjectTab set ApprDate = '2024.5' where rowid % 19 = 6",
                  "update ProjectTab set ApprDate = x'323032342d30332d3035' where rowid % 23 = 7",
                  "update ProjectTab set ApprDate = '2024-03-05' where rowid % 29 = 8",
                  "update ProjectTab set ApprDate = '2024-03' where rowid % 31 = 9"})
                sql::exec(c.database(), QString::fromLatin1(statement));
            // In WAL mode another's store leaves the file's size and time as they were.
            if (year == 23) sql::exec(c.database(), QStringLiteral("PRAGMA journal_mode=WAL"));
        };
        write(path, seed);
        QRandomGenerator random(seed);
        const auto compareScopes = [&](int scopes) {
            compareWithOnePass(path, randomRanges(random, scopes));
        };
        stats::forgetKeptCounts();
        compareScopes(40);
        if (QTest::currentTestFailed()) return;
        {
            const sql::Connection other = reportdb::openConnection(path, QStringLiteral("other"));
            sql::exec(other.database(),
                      QStringLiteral("update ProjectTab set Appraiser = '新来的', "
                                     "BuildAreaOther = 12.5 where rowid in (select rowid from "
                                     "ProjectTab order by rowid limit 3)"));
        }
        compareScopes(3);
        if (QTest::currentTestFailed()) return;
        const QString replacement = m_dir.filePath(QStringLiteral("again-%1-new.had").arg(seed));
        write(replacement, seed + 100);
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(replacement, path));
        compareScopes(3);
    }

    // A later session counts a file from its counted reports as the first count wrote them,
    // while the file is as it was counted; a store made in between, or written counts no longer
    // whole, make it read the file again. A file in WAL mode keeps no count between sessions.
    void aLaterSessionCountsLikeOnePass()
    {
        const QString program = m_dir.filePath(QStringLiteral("program"));
        QVERIFY(QDir().mkpath(program + QStringLiteral("/Temp")));
        const QString written = program + QStringLiteral("/Temp/statistics.counts");
        appState().appDir = program;
        const struct Restore
        {
            ~Restore() { appState().appDir.clear(); }
        } restore;
        const QString path = m_dir.filePath(QStringLiteral("later.had"));
        AwkwardYear(31).write(path);
        QRandomGenerator random(31);
        const auto compareScopes = [&](int scopes) {
            stats::forgetKeptCounts(false); // as a program started again
            compareWithOnePass(path, randomRanges(random, scopes));
        };
        stats::forgetKeptCounts();
        compareScopes(1);
        QVERIFY(QFileInfo::exists(written));
        compareScopes(10);
        if (QTest::currentTestFailed()) return;
        {
            const sql::Connection other = reportdb::openConnection(path, QStringLiteral("other"));
            sql::exec(other.database(), QStringLiteral("update ProjectTab set Appraiser = '新来的' "
                                                       "where rowid = 5"));
        }
        compareScopes(3);
        if (QTest::currentTestFailed()) return;
        {
            QFile damaged(written);
            QVERIFY(damaged.open(QIODevice::ReadWrite));
            QVERIFY(damaged.seek(damaged.size() / 2));
            const char byte = damaged.peek(1).at(0);
            damaged.write(QByteArray(1, char(byte ^ 0x10)));
        }
        compareScopes(3);
        if (QTest::currentTestFailed()) return;
        {
            const sql::Connection wal = reportdb::openConnection(path, QStringLiteral("wal"));
            sql::exec(wal.database(), QStringLiteral("PRAGMA journal_mode=WAL"));
        }
        stats::forgetKeptCounts();
        compareScopes(3);
        QVERIFY(!QFileInfo::exists(written));
    }

    void stopsWhenCancelled()
    {
        const std::atomic_bool cancelled{true};
        QVERIFY(!stats::count(m_db->database(), stats::Scope(), {}, &cancelled));
    }
};

QTEST_GUILESS_MAIN(TestStatistics)
#include "tst_statistics.moc"
