#include "AppError.h"
#include "CalcuTable.h"
#include "DangerGrade.h"
#include "ReportDatabase.h"
#include "ReportStatistics.h"
#include "ReportStore.h"
#include "Sql.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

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

} // namespace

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

    void stopsWhenCancelled()
    {
        const std::atomic_bool cancelled{true};
        QVERIFY(!stats::count(m_db->database(), stats::Scope(), {}, &cancelled));
    }
};

QTEST_GUILESS_MAIN(TestStatistics)
#include "tst_statistics.moc"
