/*
 * Tests the older danger grade that ComputeDangerGrade derives from a table of counted rows, and
 * the helpers it is built from: RoundTo2, RoundedShare, MembershipDegrees and PickGrade. Each data
 * row gives a table and the expected result: the whole percent of dangerous members in the
 * foundation, load-bearing and enclosure parts, each part's four membership degrees, the overall
 * degrees muA to muD, and the grade text. The expected overall degrees fit muX = max over parts of
 * min(weight, part degree), with weights 0.3, 0.6 and 0.1. Worked example C gives muB =
 * max(min(0.3, 0.8), min(0.6, 0.28), 0) = 0.30. Separate slots check the memo lines, the
 * announcement, and which bad counts are refused with an AppError.
 */
#include "AppError.h"
#include "DangerGrade.h"
#include "ScriptedPrompter.h"

#include <QtTest>

using namespace assess;

namespace {

// Builds one table row from cell texts, so a test can pass a blank, padded or non-numeric count
// exactly as typed. Cells it does not set keep whatever a default CalcuRow holds.
CalcuRow row(const QString &part, const QString &name, const QString &total,
             const QString &dangerous)
{
    CalcuRow r;
    r[ColBldgConstitute] = part;
    r[ColComponentName] = name;
    r[ColComponentTotal] = total;
    r[ColDangerComponentNumber] = dangerous;
    return r;
}

// Same as the text form, with the counts written as plain decimal numbers.
CalcuRow row(const QString &part, const QString &name, int total, int dangerous)
{
    return row(part, name, QString::number(total), QString::number(dangerous));
}

// Two fixed decimals, the form the expected strings and the memo use for every degree.
QString f2(double v)
{
    return QString::number(v, 'f', 2);
}

// Renders a, b, c, d space-separated, so one expected string can check all four degrees of a part
// at once.
QString degreesText(const Degrees &d)
{
    return QStringList{f2(d.a), f2(d.b), f2(d.c), f2(d.d)}.join(QLatin1Char(' '));
}

// Part names as the table stores them: F is the foundation, L the load-bearing structure, E the
// enclosure.
const QString F = QStringLiteral("地基基础");
const QString L = QStringLiteral("承重结构");
const QString E = QStringLiteral("围护结构");

// Shared by the grade data and by workedExampleMemoAndAnnouncement, so the memo is checked on the
// same numbers as the percents. The enclosure has 6 of 30 members dangerous, which is 20 %.
CalcuRows workedExampleB()
{
    return {row(F, QStringLiteral("基础"), 10, 0), row(L, QStringLiteral("柱"), 20, 3),
            row(L, QStringLiteral("墙段"), 40, 2), row(L, QStringLiteral("板"), 50, 5),
            row(E, QStringLiteral("围护构件"), 30, 6)};
}

// The worked examples, and a new table where nothing is counted yet.
void addWorkedExampleRows()
{
    // At 9 % the load-bearing degrees are b = (0.30 - 0.09) / 0.25 = 0.84 and c = 0.16; muB =
    // min(0.6, 0.84) = 0.60 is the largest, so the grade is B.
    QTest::newRow("worked example B")
        << workedExampleB() << "0 9 20"
        << "1.00 0.00 0.00 0.00|0.00 0.84 0.16 0.00|0.00 0.40 0.60 0.00"
        << "0.30 0.60 0.16 0.00"
        << "B级";
    // Load-bearing: WD = 2.4 * 4 + 1.9 * 3 = 15.3 of WT = 2.4 * 20 + 1.9 * 10 = 67.
    QTest::newRow("worked example C")
        << CalcuRows{row(F, QStringLiteral("基础"), 10, 1), row(L, QStringLiteral("柱"), 20, 4),
                     row(L, QStringLiteral("主梁"), 10, 3),
                     row(E, QStringLiteral("围护构件"), 10, 5)}
        << "10 23 50"
        << "0.00 0.80 0.20 0.00|0.00 0.28 0.72 0.00|0.00 0.00 0.71 0.29"
        << "0.00 0.30 0.60 0.10"
        << "C级";
    // No rows gives 0 % in every part, so every part is all grade a and muA = max(0.3, 0.6, 0.1) =
    // 0.60.
    QTest::newRow("new table, nothing counted")
        << ClearCalcuTable() << "0 0 0"
        << "1.00 0.00 0.00 0.00|1.00 0.00 0.00 0.00|1.00 0.00 0.00 0.00"
        << "0.60 0.00 0.00 0.00"
        << "A级";
}

// All members dangerous: grade D outright in the foundation or the load-bearing structure (a
// column counts there wherever it stands), never in the enclosure.
void addOutrightRows()
{
    // muA is 0.60 here, above muD = 0.30, so the grade is D only through the outright rule, and it
    // carries no grade suffix.
    QTest::newRow("foundation all dangerous is D outright")
        << CalcuRows{row(F, QStringLiteral("地基"), 10, 10), row(L, QStringLiteral("柱"), 10, 0)}
        << "100 0 0"
        << "0.00 0.00 0.00 1.00|1.00 0.00 0.00 0.00|1.00 0.00 0.00 0.00"
        << "0.60 0.00 0.00 0.30"
        << "D";
    QTest::newRow("structure all dangerous is D outright")
        << CalcuRows{row(L, QStringLiteral("板"), 5, 5)} << "0 100 0"
        << "1.00 0.00 0.00 0.00|0.00 0.00 0.00 1.00|1.00 0.00 0.00 0.00"
        << "0.30 0.00 0.00 0.60"
        << "D";
    // The enclosure reaches d = 1 but its weight caps muD at 0.10, and no outright rule applies to
    // it, so muA = 0.60 decides.
    QTest::newRow("enclosure all dangerous is not outright")
        << CalcuRows{row(E, QStringLiteral("围护构件"), 4, 4)} << "0 0 100"
        << "1.00 0.00 0.00 0.00|1.00 0.00 0.00 0.00|0.00 0.00 0.00 1.00"
        << "0.60 0.00 0.00 0.10"
        << "A级";
    // The column's 10 of 10 land in the load-bearing percent even though its part cell names the
    // enclosure.
    QTest::newRow("column under enclosure is a load-bearing column")
        << CalcuRows{row(E, QStringLiteral("柱"), 10, 10)} << "0 100 0"
        << "1.00 0.00 0.00 0.00|0.00 0.00 0.00 1.00|1.00 0.00 0.00 0.00"
        << "0.30 0.00 0.00 0.60"
        << "D";
}

// Which part a member counts in, and its weight there.
void addCountingRows()
{
    // A blank part cell skips the row before its counts are read, so "abc" raises no error and
    // nothing is counted.
    QTest::newRow("wall without part not counted nor converted")
        << CalcuRows{row(QString(), QStringLiteral("墙段"), QStringLiteral("abc"), QString())}
        << "0 0 0"
        << "1.00 0.00 0.00 0.00|1.00 0.00 0.00 0.00|1.00 0.00 0.00 0.00"
        << "0.60 0.00 0.00 0.00"
        << "A级";
    QTest::newRow("walls by part")
        << CalcuRows{row(F, QStringLiteral("墙段"), 10, 1), row(L, QStringLiteral("墙段"), 10, 3),
                     row(E, QStringLiteral("墙段"), 10, 10)}
        << "10 30 100"
        << "0.00 0.80 0.20 0.00|0.00 0.00 1.00 0.00|0.00 0.00 0.00 1.00"
        << "0.00 0.30 0.60 0.10"
        << "C级";
    // All five rows count in the foundation: 2 dangerous of 10 is 20 %, so b = (0.30 - 0.20) /
    // 0.25 = 0.40. Its weight 0.3 then caps muB and muC below muA = 0.60, so the grade is still A.
    QTest::newRow("beams, columns and slabs under the foundation count there")
        << CalcuRows{row(F, QStringLiteral("柱"), 2, 0), row(F, QStringLiteral("主梁"), 2, 0),
                     row(F, QStringLiteral("次梁"), 2, 0), row(F, QStringLiteral("板"), 2, 0),
                     row(F, QStringLiteral("基础"), 2, 2)}
        << "20 0 0"
        << "0.00 0.40 0.60 0.00|1.00 0.00 0.00 0.00|1.00 0.00 0.00 0.00"
        << "0.60 0.30 0.30 0.00"
        << "A级";
    // WD = 1.4 * 5 = 7 of WT = 1.4 * 10 + 1.9 * 10 = 33; a truss counts wherever it is.
    QTest::newRow("secondary beams and trusses weighted")
        << CalcuRows{row(L, QStringLiteral("次梁"), 10, 5), row(F, QStringLiteral("屋架"), 10, 0)}
        << "0 21 0"
        << "1.00 0.00 0.00 0.00|0.00 0.36 0.64 0.00|1.00 0.00 0.00 0.00"
        << "0.30 0.36 0.60 0.00"
        << "C级";
}

// Shares rounded to whole percents and on the boundaries of the membership degrees.
void addBoundaryRows()
{
    // The degrees use the rounded share 0.13 and not 0.125: b = (0.30 - 0.13) / 0.25 = 0.68, where
    // 0.125 would have given 0.70.
    QTest::newRow("1 of 8 rounds up to 13 %")
        << CalcuRows{row(F, QStringLiteral("基础"), 8, 1)} << "13 0 0"
        << "0.00 0.68 0.32 0.00|1.00 0.00 0.00 0.00|1.00 0.00 0.00 0.00"
        << "0.60 0.30 0.30 0.00"
        << "A级";
    // 57 / 200 is exactly 0.285 and rounds up to 0.29. A double near 0.285 lies just below it and
    // could round to 0.28, giving b = 0.08 in place of 0.04.
    QTest::newRow("57 of 200 is 29 % on the exact quotient")
        << CalcuRows{row(F, QStringLiteral("基础"), 200, 57)} << "29 0 0"
        << "0.00 0.04 0.96 0.00|1.00 0.00 0.00 0.00|1.00 0.00 0.00 0.00"
        << "0.60 0.04 0.30 0.00"
        << "A级";
    // 5 % is the last share that is wholly b; at 6 % some c begins.
    QTest::newRow("share 0.05 on the structure")
        << CalcuRows{row(L, QStringLiteral("板"), 20, 1)} << "0 5 0"
        << "1.00 0.00 0.00 0.00|0.00 1.00 0.00 0.00|1.00 0.00 0.00 0.00"
        << "0.30 0.60 0.00 0.00"
        << "B级";
    QTest::newRow("share 0.3 on the structure")
        << CalcuRows{row(L, QStringLiteral("板"), 10, 3)} << "0 30 0"
        << "1.00 0.00 0.00 0.00|0.00 0.00 1.00 0.00|1.00 0.00 0.00 0.00"
        << "0.30 0.00 0.60 0.00"
        << "C级";
    QTest::newRow("share 25 % on the structure")
        << CalcuRows{row(L, QStringLiteral("板"), 4, 1)} << "0 25 0"
        << "1.00 0.00 0.00 0.00|0.00 0.20 0.80 0.00|1.00 0.00 0.00 0.00"
        << "0.30 0.20 0.60 0.00"
        << "C级";
    // At 65 %, c = (1 - 0.65) / 0.7 = 0.50 and d = 0.50 tie, and PickGrade keeps the less severe
    // grade.
    QTest::newRow("tie between C and D goes to C")
        << CalcuRows{row(L, QStringLiteral("板"), 20, 13)} << "0 65 0"
        << "1.00 0.00 0.00 0.00|0.00 0.00 0.50 0.50|1.00 0.00 0.00 0.00"
        << "0.30 0.00 0.50 0.50"
        << "C级";
    // Blanks around the counts are trimmed before conversion, so " 10 " and "1 " read as 10 and 1.
    QTest::newRow("counts with blanks around them")
        << CalcuRows{row(L, QStringLiteral("板"), QStringLiteral(" 10 "), QStringLiteral("1 "))}
        << "0 10 0"
        << "1.00 0.00 0.00 0.00|0.00 0.80 0.20 0.00|1.00 0.00 0.00 0.00"
        << "0.30 0.60 0.20 0.00"
        << "B级";
}

} // namespace

// Each check with a _data slot runs once per row that slot adds; QFETCH reads that row's columns
// by name.
class TestGrade : public QObject
{
    Q_OBJECT

private slots:
    void roundTo2_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("expected");
        // Halves round away from zero: 0.125 gives 0.13 and -0.125 gives -0.13.
        QTest::newRow("half up") << 0.125 << 0.13;
        QTest::newRow("decimal half below its binary form") << 0.285 << 0.29;
        QTest::newRow("negative half away from zero") << -0.125 << -0.13;
        QTest::newRow("below half") << 0.8399999999 << 0.84;
        QTest::newRow("tiny") << 0.004 << 0.0;
        QTest::newRow("one") << 1.0 << 1.0;
    }
    void roundTo2()
    {
        QFETCH(double, value);
        QFETCH(double, expected);
        // Compares doubles with QCOMPARE's fuzzy equality, so 0.13 matches whatever double
        // RoundTo2 returns for it.
        QCOMPARE(RoundTo2(value), expected);
    }

    void roundedShare_data()
    {
        QTest::addColumn<qint64>("numerator");
        QTest::addColumn<qint64>("denominator");
        QTest::addColumn<double>("expected");
        // 1 of 8 is 0.125, which rounds up to 0.13; the rows expect the rounding to work on the
        // exact quotient of the two integers.
        QTest::newRow("1 of 8") << qint64(1) << qint64(8) << 0.13;
        QTest::newRow("57 of 200") << qint64(57) << qint64(200) << 0.29;
        QTest::newRow("1 of 3") << qint64(1) << qint64(3) << 0.33;
        QTest::newRow("2 of 3") << qint64(2) << qint64(3) << 0.67;
        QTest::newRow("none") << qint64(0) << qint64(7) << 0.0;
        QTest::newRow("all") << qint64(7) << qint64(7) << 1.0;
        QTest::newRow("negative") << qint64(-1) << qint64(8) << -0.13;
    }
    void roundedShare()
    {
        QFETCH(qint64, numerator);
        QFETCH(qint64, denominator);
        QFETCH(double, expected);
        QCOMPARE(RoundedShare(numerator, denominator), expected);
    }

    void membershipDegrees_data()
    {
        QTest::addColumn<double>("share");
        QTest::addColumn<QString>("expected"); // a b c d
        // Between 0.05 and 0.3 the expected degrees split as b = (0.3 - s) / 0.25 and c = 1 - b:
        // at s = 0.1, b = 0.80. Between 0.3 and 1 they split as d = (s - 0.3) / 0.7: at s = 0.5, d
        // = 0.29.
        QTest::newRow("0") << 0.0 << "1.00 0.00 0.00 0.00";
        QTest::newRow("0.01") << 0.01 << "0.00 1.00 0.00 0.00";
        QTest::newRow("0.05 boundary") << 0.05 << "0.00 1.00 0.00 0.00";
        QTest::newRow("0.06") << 0.06 << "0.00 0.96 0.04 0.00";
        QTest::newRow("10 %") << 0.1 << "0.00 0.80 0.20 0.00";
        QTest::newRow("25 %") << 0.25 << "0.00 0.20 0.80 0.00";
        QTest::newRow("0.3 boundary") << 0.3 << "0.00 0.00 1.00 0.00";
        QTest::newRow("0.5") << 0.5 << "0.00 0.00 0.71 0.29";
        QTest::newRow("0.99") << 0.99 << "0.00 0.00 0.01 0.99";
        QTest::newRow("1 boundary") << 1.0 << "0.00 0.00 0.00 1.00";
        // A share outside 0 to 1 gives all four degrees zero and raises no error.
        QTest::newRow("below 0") << -0.1 << "0.00 0.00 0.00 0.00";
        QTest::newRow("above 1") << 1.2 << "0.00 0.00 0.00 0.00";
    }
    void membershipDegrees()
    {
        QFETCH(double, share);
        QFETCH(QString, expected);
        QCOMPARE(degreesText(MembershipDegrees(share)), expected);
    }

    void pickGrade_data()
    {
        QTest::addColumn<double>("muA");
        QTest::addColumn<double>("muB");
        QTest::addColumn<double>("muC");
        QTest::addColumn<double>("muD");
        QTest::addColumn<int>("expected");
        // Grades come back as 1 to 4 for A to D. On a tie the lower number, the less severe grade,
        // wins.
        QTest::newRow("A wins") << 0.6 << 0.3 << 0.1 << 0.0 << 1;
        QTest::newRow("D wins") << 0.0 << 0.1 << 0.3 << 0.6 << 4;
        QTest::newRow("tie A B gives A") << 0.3 << 0.3 << 0.1 << 0.0 << 1;
        QTest::newRow("tie B C gives B") << 0.0 << 0.6 << 0.6 << 0.0 << 2;
        QTest::newRow("tie C D gives C") << 0.0 << 0.1 << 0.3 << 0.3 << 3;
        // With every degree zero, A is returned, as with any tie that includes A.
        QTest::newRow("all zero gives A") << 0.0 << 0.0 << 0.0 << 0.0 << 1;
    }
    void pickGrade()
    {
        QFETCH(double, muA);
        QFETCH(double, muB);
        QFETCH(double, muC);
        QFETCH(double, muD);
        QFETCH(int, expected);
        QCOMPARE(PickGrade(muA, muB, muC, muD), expected);
    }

    void grade_data()
    {
        QTest::addColumn<CalcuRows>("rows");
        QTest::addColumn<QString>("percents"); // foundation, load-bearing, enclosure
        QTest::addColumn<QString>("degrees");  // a b c d of the three parts, '|' between
        QTest::addColumn<QString>("overall");  // muA muB muC muD
        QTest::addColumn<QString>("grade");

        // The helpers add rows under the columns declared above, so they must be called after the
        // addColumn calls.
        addWorkedExampleRows();
        addOutrightRows();
        addCountingRows();
        addBoundaryRows();
    }
    void grade()
    {
        QFETCH(CalcuRows, rows);
        QFETCH(QString, percents);
        QFETCH(QString, degrees);
        QFETCH(QString, overall);
        QFETCH(QString, grade);

        // The three percents are compared as whole numbers joined by spaces, in the order
        // foundation, load-bearing, enclosure.
        const DangerGrade r = ComputeDangerGrade(rows);
        QCOMPARE(QStringLiteral("%1 %2 %3")
                     .arg(r.foundation.percent())
                     .arg(r.loadBearing.percent())
                     .arg(r.enclosure.percent()),
                 percents);
        QCOMPARE(QStringList({degreesText(r.foundation.degrees), degreesText(r.loadBearing.degrees),
                              degreesText(r.enclosure.degrees)})
                     .join(QLatin1Char('|')),
                 degrees);
        QCOMPARE(QStringList({f2(r.muA), f2(r.muB), f2(r.muC), f2(r.muD)}).join(QLatin1Char(' ')),
                 overall);
        QCOMPARE(r.grade, grade);
        // The last memo line is the closing sentence plus the grade text, so an outright "D" shows
        // there without a suffix.
        QCOMPARE(r.memoLines().constLast(),
                 QStringLiteral("综上所述,该房屋的危险性等级为") + grade);
    }

    void workedExampleMemoAndAnnouncement()
    {
        // Expects seven memo lines: one per part, a blank, the overall degrees, a blank, and the
        // closing sentence.
        const DangerGrade r = ComputeDangerGrade(workedExampleB());
        const QStringList expected = {
            QStringLiteral(
                "地基基础中,危险构件的百分数＝0%; μa＝1.00, μb＝0.00, μc＝0.00, μd＝0.00"),
            QStringLiteral(
                "承重结构中,危险构件的百分数＝9%; μa＝0.00, μb＝0.84, μc＝0.16, μd＝0.00"),
            QStringLiteral(
                "围护结构中,危险构件的百分数＝20%; μa＝0.00, μb＝0.40, μc＝0.60, μd＝0.00"),
            QString(),
            QStringLiteral("整体隶属度为： μA＝0.30, μB＝0.60, μC＝0.16, μD＝0.00"),
            QString(),
            QStringLiteral("综上所述,该房屋的危险性等级为B级")};
        QCOMPARE(r.memoLines(), expected);
        // Greek small mu, not the micro sign.
        QVERIFY(r.memoLines().first().contains(QChar(0x03BC)));

        // The announcement is the closing memo sentence followed by a full stop.
        QCOMPARE(dangerGradeCaption(), QStringLiteral("计算结果"));
        QCOMPARE(r.announcement(), QStringLiteral("综上所述,该房屋的危险性等级为B级。"));
    }

    void outrightGradeHasNoSuffix()
    {
        // 3 of 3 foundation members dangerous makes the grade D outright, and the announcement
        // keeps the bare "D".
        const DangerGrade r = ComputeDangerGrade(CalcuRows{row(F, QStringLiteral("基础"), 3, 3)});
        QCOMPARE(r.announcement(), QStringLiteral("综上所述,该房屋的危险性等级为D。"));
    }

    void badCountsRefused_data()
    {
        QTest::addColumn<CalcuRows>("rows");
        QTest::addColumn<QStringList>("mentions");
        const CalcuRow fine = row(L, QStringLiteral("柱"), 10, 1);
        // The message names the 1-based table row that failed, the column and the quoted text. The
        // valid first row shows that the row number counts rows, not errors.
        QTest::newRow("total not a number")
            << CalcuRows{fine,
                         row(L, QStringLiteral("板"), QStringLiteral("十"), QStringLiteral("1"))}
            << QStringList{QStringLiteral("第2行"), QStringLiteral("构件总数"),
                           QStringLiteral("“十”")};
        // With both counts unreadable, the dangerous count is checked before the total, so only it
        // is named.
        QTest::newRow("dangerous converted first")
            << CalcuRows{row(L, QStringLiteral("板"), QStringLiteral("x"), QStringLiteral("y"))}
            << QStringList{QStringLiteral("第1行"), QStringLiteral("危险构件数"),
                           QStringLiteral("“y”")};
        QTest::newRow("empty dangerous cell")
            << CalcuRows{row(L, QStringLiteral("板"), QStringLiteral("3"), QString())}
            << QStringList{QStringLiteral("危险构件数为空")};
        QTest::newRow("fraction") << CalcuRows{row(F, QStringLiteral("地基"), QStringLiteral("2.5"),
                                                   QStringLiteral("1"))}
                                  << QStringList{QStringLiteral("“2.5”")};
        // 3000000000 is above the 32-bit integer range and is refused as a count, like a fraction.
        QTest::newRow("beyond 32 bits")
            << CalcuRows{row(F, QStringLiteral("地基"), QStringLiteral("3000000000"),
                             QStringLiteral("1"))}
            << QStringList{QStringLiteral("“3000000000”")};
        QTest::newRow("more dangerous than members")
            << CalcuRows{row(F, QStringLiteral("地基"), 10, 12)}
            << QStringList{QStringLiteral("危险构件数（12）大于构件总数（10）")};
        // Both counts are negative, and the message names the dangerous count.
        QTest::newRow("negative count") << CalcuRows{row(E, QStringLiteral("围护构件"), -5, -6)}
                                        << QStringList{QStringLiteral("危险构件数（-6）为负数")};
    }
    void badCountsRefused()
    {
        QFETCH(CalcuRows, rows);
        QFETCH(QStringList, mentions);
        // Passes only when ComputeDangerGrade throws AppError; a return fails at QFAIL, and any
        // other exception type leaves the test.
        try {
            ComputeDangerGrade(rows);
            QFAIL("no error");
        } catch (const AppError &e) {
            // Every listed phrase must appear, and on a miss the full message is printed.
            for (const QString &m : mentions)
                QVERIFY2(e.message().contains(m), qPrintable(e.message()));
        }
    }
};

QTEST_GUILESS_MAIN(TestGrade)
#include "tst_grade.moc"
