/*
 * Tests grading2016: the per-layer and whole-house grades that grade computes from a House of
 * counted members, carryUp, the direct area method gradeDirect, and Assessment reports run through
 * evaluate and read from JSON. A House is built from a foundation Count and numbered storeys whose
 * counts are indexed by Kind. grade returns one LayerResult per layer, foundation first, plus the
 * whole ratio R, the number of Du layers and the house grade. carryUp returns a new house plus the
 * members it carried, and that house is then graded like any other. grade, carryUp, gradeDirect
 * and fromJson refuse bad input by throwing AppError; evaluate returns the problem in
 * Evaluation.problem, with its layer and kind.
 */
#include "AppError.h"
#include "Assessment2016.h"
#include "ExampleHouses.h"
#include "Grading2016.h"

#include <QtTest>

using namespace grading2016;

// Registers House as a Qt metatype so data rows can carry a House column and QFETCH can read it.
Q_DECLARE_METATYPE(grading2016::House)

namespace {

using Counts = std::initializer_list<std::pair<Kind, Count>>;

// Turns UTF-8 literals into a QStringList, so expected lists can be written inline.
QStringList texts(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *t : list)
        out << QString::fromUtf8(t);
    return out;
}

// Kinds missing from counts keep a default Count, and listing a kind twice keeps its last count.
Storey storey(int number, Counts counts)
{
    Storey s;
    s.number = number;
    for (const auto &[kind, count] : counts)
        s.counts[std::size_t(kind)] = count;
    return s;
}

// Worked example A: three storeys of a frame with walls; two slabs of storey 2 dangerous.
House exampleA()
{
    // Storeys 1 and 2 are built from the same lower list, so storey 2's dangerous slabs are set
    // afterwards on that storey alone.
    const Counts lower{{InteriorColumn, {6, 0}},    {EdgeColumn, {8, 0}},
                       {CornerColumn, {4, 0}},      {Wall, {10, 0}},
                       {InteriorMainBeam, {12, 0}}, {EdgeMainBeam, {10, 0}},
                       {SecondaryBeam, {8, 0}},     {Slab, {24, 0}}};
    House h;
    h.foundation = {20, 0};
    h.storeys << storey(1, lower) << storey(2, lower)
              << storey(3, {{InteriorColumn, {6, 0}},
                            {EdgeColumn, {8, 0}},
                            {CornerColumn, {4, 0}},
                            {Wall, {10, 0}},
                            {RoofTruss, {4, 0}},
                            {EdgeMainBeam, {10, 0}},
                            {Slab, {24, 0}}});
    // storeys[1] is storey 2: its two dangerous slabs give that layer 1.37 %, grade Bu, and the
    // house a whole R of 0.41 %.
    h.storeys[1].counts[Slab].dangerous = 2;
    return h;
}

House exampleB()
{
    House h;
    h.foundation = {30, 0};
    for (int i = 1; i <= 4; ++i)
        h.storeys << storey(i, {{Wall, {40, 0}}, {Slab, {30, 0}}});
    // The top storey holds 1 dangerous truss of 2, the only dangerous member of the house, which
    // puts that layer at 32.76 %, grade Du.
    h.storeys << storey(5, {{RoofTruss, {2, 1}}, {Enclosure, {2, 0}}});
    return h;
}

House exampleC()
{
    House h;
    h.foundation = {10, 0};
    // Storeys 1 and 2 both reach Du, at 28.44 % and 30.00 %, which is two of the four layers.
    h.storeys << storey(1, {{Wall, {20, 6}}, {Slab, {10, 2}}})
              << storey(2, {{Wall, {20, 6}}, {Slab, {10, 3}}})
              << storey(3, {{Wall, {20, 0}}, {Slab, {10, 0}}});
    return h;
}

// Example D: one dangerous interior column at C-4 of storey 1, to be carried up.
House exampleD()
{
    House h;
    h.foundation = {10, 0};
    for (int i = 1; i <= 3; ++i)
        h.storeys << storey(i, {{InteriorColumn, {2, 0}}, {Wall, {10, 0}}, {Slab, {10, 0}}});
    // Only storey 1's count is raised here; carryUp is what adds the column to storeys 2 and 3.
    h.storeys[0].counts[InteriorColumn].dangerous = 1;
    return h;
}

// A listed interior column, located by storey number and a position label; carryUp keeps the label
// on each copy it makes.
DangerousMember columnAt(int storeyNumber, const QString &position)
{
    DangerousMember m;
    m.storey = storey(storeyNumber, {});
    m.kind = InteriorColumn;
    m.position = position;
    return m;
}

// One "percent grade" entry per layer, in the order grade returns them, foundation first.
QStringList ratiosOf(const HouseResult &r)
{
    QStringList out;
    for (const LayerResult &l : r.layers)
        out << QStringLiteral("%1 %2").arg(l.ratio.percent(), textOf(l.grade));
    return out;
}

} // namespace

class TestGrade2016 : public QObject
{
    Q_OBJECT

private slots:
    // The worked examples, exactly: every layer's ratio and grade, R and the house grade.
    void gradesTheWorkedExamples_data()
    {
        QTest::addColumn<House>("house");
        QTest::addColumn<QStringList>("layers");
        QTest::addColumn<QString>("whole");
        QTest::addColumn<QString>("grade");
        // R = 0.41 % lies between 0 and 5 %, and no layer is Du, so the grade is B.
        QTest::newRow("A") << exampleA() << texts({"0.00 Au", "0.00 Au", "1.37 Bu", "0.00 Au"})
                           << "0.41"
                           << "B级（基本安全）";
        // R = 0.29 % alone would give B, but one Du layer raises the house to C.
        QTest::newRow("B: a Du storey lifts B to C")
            << exampleB()
            << texts({"0.00 Au", "0.00 Au", "0.00 Au", "0.00 Au", "0.00 Au", "32.76 Du"}) << "0.29"
            << "C级（局部危房）";
        // R = 16.48 % alone would give C, but two Du layers of four, more than a third, give D.
        QTest::newRow("C: two Du layers of four")
            << exampleC() << texts({"0.00 Au", "28.44 Du", "30.00 Du", "0.00 Au"}) << "16.48"
            << "D级（整幢危房）";
        // With the ground marked dangerous, grade returns no layers and no R and gives D outright.
        House e = exampleA();
        e.groundDangerous = true;
        QTest::newRow("E: the ground dangerous")
            << e << QStringList() << QString() << "D级（整幢危房）";
    }
    void gradesTheWorkedExamples()
    {
        QFETCH(House, house);
        QFETCH(QStringList, layers);
        QFETCH(QString, whole);
        QFETCH(QString, grade);
        const HouseResult r = grading2016::grade(house);
        QCOMPARE(ratiosOf(r), layers);
        // whole is optional and empty when no ratio was computed, as in example E; it is only read
        // when set.
        QCOMPARE(r.whole ? r.whole->percent() : QString(), whole);
        QCOMPARE(r.gradeText(), grade);
        QCOMPARE(r.lines().last(), QStringLiteral("综上所述，该房屋的危险性等级为") + grade);
    }

    // Example D: the dangerous column of storey 1 counts on storeys 2 and 3 too, which makes the
    // house C; without the carry-up it would be B. A storey the user skips is not counted.
    void carriesDangerousVerticalMembersUp()
    {
        // The column listed on storey 1 is carried to storeys 2 and 3, giving two carried members
        // in storey order.
        const Carried carried = carryUp(exampleD(), {columnAt(1, QStringLiteral("C-4"))});
        QCOMPARE(carried.members.size(), 2);
        QCOMPARE(nameOf(carried.members.at(0).storey), QStringLiteral("第2层"));
        QCOMPARE(carried.members.at(1).position, QStringLiteral("C-4"));
        const HouseResult r = grading2016::grade(carried.house);
        // Each storey now has 1 dangerous interior column, 7.95 %, grade Cu. R rises to 6.29 %, at
        // or above 5 %, so the grade is C.
        QCOMPARE(ratiosOf(r), (texts({"0.00 Au", "7.95 Cu", "7.95 Cu", "7.95 Cu"})));
        QCOMPARE(r.whole->percent(), QStringLiteral("6.29"));
        QCOMPARE(r.grade, 'C');
        // Graded without the carry, the house has R = 2.10 % and grade B, which shows the carry
        // decides the grade.
        QCOMPARE(grading2016::grade(exampleD()).grade, 'B'); // not carried: 2.10 %

        DangerousMember skipping = columnAt(1, QStringLiteral("C-4"));
        // Skipped storeys are named by their number as text, and the carry then leaves storey 3
        // out.
        skipping.skipped << QStringLiteral("3");
        QCOMPARE(carryUp(exampleD(), {skipping}).members.size(), 1);
        // Listed on storey 2 as well: counted once there, still carried to storey 3.
        House both = exampleD();
        both.storeys[1].counts[InteriorColumn].dangerous = 1;
        // Storey 2 already has the same column counted, so the carry from storey 1 adds nothing
        // there but still reaches storey 3.
        const Carried twice =
            carryUp(both, {columnAt(1, QStringLiteral("C-4")), columnAt(2, QStringLiteral("C-4"))});
        QCOMPARE(twice.members.size(), 1);
        QCOMPARE(twice.house.storeys[1].counts[InteriorColumn].dangerous, 1);
        QCOMPARE(twice.house.storeys[2].counts[InteriorColumn].dangerous, 1);
        // A dangerous foundation member carries the vertical member it bears; a beam carries
        // nothing.
        DangerousMember footing;
        // A footing carries the vertical kind set in carries, starting at storey 1: three members,
        // one per storey.
        footing.carries = InteriorColumn;
        footing.position = QStringLiteral("A-1");
        QCOMPARE(carryUp(exampleD(), {footing}).members.size(), 3);
        DangerousMember beam = columnAt(1, QStringLiteral("B-2"));
        beam.kind = InteriorMainBeam;
        // A beam is not a vertical member, so nothing is carried.
        QVERIFY(carryUp(exampleD(), {beam}).members.isEmpty());
    }

    // The house grade at the bounds of 6.3.4 and 6.3.6, in exact arithmetic: a foundation and
    // one or two storeys of walls. With 54 foundation members (3.5 · 54 = 2.7 · 70) and none
    // dangerous, R = d / (70 + t1 + t2).
    void houseGradeAtItsBounds_data()
    {
        QTest::addColumn<int>("foundation");
        QTest::addColumn<QList<int>>("walls"); // total and dangerous of storey 1, then 2
        QTest::addColumn<int>("duLayers");
        QTest::addColumn<char>("grade");
        // Each row gives a foundation size, then total and dangerous wall counts for storey 1 and,
        // if present, storey 2. duLayers is the expected count of Du layers.
        QTest::newRow("R = 0") << 54 << QList<int>{30, 0} << 0 << 'A';
        // 1 of 10001 is just above 0, so R gives B.
        QTest::newRow("R just above 0") << 54 << QList<int>{9930, 1} << 0 << 'B';
        QTest::newRow("R just below 5 %") << 54 << QList<int>{9931, 500} << 0 << 'B';
        // 500 of 70 + 9930 = 10000 is exactly 5 %, the first R that gives C; one wall more keeps
        // it below 5 % and B.
        QTest::newRow("R exactly 5 %") << 54 << QList<int>{9930, 500} << 0 << 'C';
        // Storey 1 is wholly dangerous and so Du, which lifts a house with R = 100 / 10070, below
        // 5 %, to C.
        QTest::newRow("R below 5 % with a Du layer")
            << 54 << QList<int>{100, 100, 9900, 0} << 1 << 'C';
        QTest::newRow("R just below 25 %") << 54 << QList<int>{2500, 2500, 7431, 0} << 1 << 'C';
        // 2500 of 10000 is exactly 25 % and gives D; with 7431 undamaged walls R falls just below
        // 25 % and gives C.
        QTest::newRow("R exactly 25 %") << 54 << QList<int>{2500, 2500, 7430, 0} << 1 << 'D';
        // Three layers: a third of them is one.
        QTest::newRow("Du layers exactly (F+B+f)/3")
            << 20 << QList<int>{100, 25, 100, 0} << 1 << 'C';
        // With 20 foundation members the house has three layers; one Du layer is allowed, two give
        // D.
        QTest::newRow("Du layers one more") << 20 << QList<int>{100, 25, 4, 1} << 2 << 'D';
    }
    void houseGradeAtItsBounds()
    {
        QFETCH(int, foundation);
        QFETCH(QList<int>, walls);
        QFETCH(int, duLayers);
        QFETCH(char, grade);
        House h;
        h.foundation = {foundation, 0};
        // Reads walls in pairs of total and dangerous; an odd trailing value is ignored.
        for (int i = 0; i + 1 < walls.size(); i += 2)
            h.storeys << storey(i / 2 + 1, {{Wall, {walls.at(i), walls.at(i + 1)}}});
        const HouseResult r = grading2016::grade(h);
        QCOMPARE(r.duLayers, duLayers);
        QCOMPARE(r.grade, grade);
    }

    // Layer grades at their bounds.
    void layerGradeAtItsBounds_data()
    {
        QTest::addColumn<qint64>("numerator");
        QTest::addColumn<qint64>("denominator");
        QTest::addColumn<QString>("grade");
        // Layer bounds: 0 is Au, above 0 to below 5 % is Bu, 5 % to below 25 % is Cu, 25 % and up
        // is Du. An exact bound goes to the more severe grade.
        QTest::newRow("0") << qint64(0) << qint64(10) << "Au";
        QTest::newRow("just above 0") << qint64(1) << qint64(1000000) << "Bu";
        QTest::newRow("just below 5 %") << qint64(49999) << qint64(1000000) << "Bu";
        QTest::newRow("5 %") << qint64(5) << qint64(100) << "Cu";
        QTest::newRow("just below 25 %") << qint64(249999) << qint64(1000000) << "Cu";
        QTest::newRow("25 %") << qint64(1) << qint64(4) << "Du";
    }
    void layerGradeAtItsBounds()
    {
        QFETCH(qint64, numerator);
        QFETCH(qint64, denominator);
        QFETCH(QString, grade);
        QCOMPARE(textOf(layerGradeOf(Ratio{numerator, denominator})), grade);
    }

    // The direct method with a building area of 120 m²: the upper bounds belong to the lower
    // grade.
    void gradesDirectly_data()
    {
        QTest::addColumn<QString>("affected");
        QTest::addColumn<char>("grade");
        // Area bounds: 6 of 120 is exactly 5 % and stays B, and 30 is exactly 25 % and stays C.
        // This is the reverse of the layer bounds.
        QTest::newRow("0") << "0" << 'A';
        QTest::newRow("exactly 5 %") << "6" << 'B';
        QTest::newRow("above 5 %") << "6.1" << 'C';
        QTest::newRow("just above 5 %") << "6.000001" << 'C';
        QTest::newRow("exactly 25 %") << "30.00" << 'C';
        QTest::newRow("above 25 %") << "30.5" << 'D';
    }
    void gradesDirectly()
    {
        QFETCH(QString, affected);
        QFETCH(char, grade);
        QCOMPARE(gradeDirect(affected, QStringLiteral("120")).grade, grade);
    }

    // Input errors are refused with the layer and kind named; nothing is graded.
    void refusesWhatCannotBeGraded_data()
    {
        QTest::addColumn<House>("house");
        QTest::addColumn<QString>("reason");
        House over = exampleA();
        // Each row breaks one rule of an otherwise gradable house; the expected text names the
        // storey and kind.
        over.storeys[0].counts[EdgeColumn] = {3, 4};
        QTest::newRow("dangerous above total")
            << over << "第1层的边柱：危险构件数 4 大于构件总数 3";
        House negative = exampleA();
        negative.storeys[2].counts[Slab] = {-1, 0};
        QTest::newRow("negative") << negative << "第3层的楼（屋）面板的构件数不能是负数";
        House empty = exampleA();
        // A fourth storey with no members at all is refused, not graded as an empty layer.
        empty.storeys << storey(4, {});
        QTest::newRow("a storey without members") << empty << "第4层没有构件";
        House noFoundation = exampleA();
        // A default Count as the foundation means no foundation members, which is refused.
        noFoundation.foundation = {};
        QTest::newRow("no foundation") << noFoundation << "地基基础没有构件";
        House noStoreys;
        noStoreys.foundation = {4, 0};
        QTest::newRow("no storeys") << noStoreys << "没有楼层";
    }
    void refusesWhatCannotBeGraded()
    {
        QFETCH(House, house);
        QFETCH(QString, reason);
        try {
            grading2016::grade(house);
            QFAIL("graded");
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
        }
    }

    void refusesACarryOntoAFullStorey()
    {
        House h = exampleD();
        // Carrying storey 1's column onto storey 3 would make 2 dangerous of 1, so carryUp throws
        // and names that storey and kind.
        h.storeys[2].counts[InteriorColumn] = {1, 1}; // its only column is dangerous already
        try {
            carryUp(h, {columnAt(1, QStringLiteral("C-4"))});
            QFAIL("carried past the total");
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("第3层的中柱")), qPrintable(e.message()));
        }
    }

    void refusesADirectGradeOfWhatIsNoArea_data()
    {
        QTest::addColumn<QString>("affected");
        QTest::addColumn<QString>("building");
        QTest::newRow("no number") << "六"
                                   << "120";
        QTest::newRow("negative") << "-1"
                                  << "120";
        QTest::newRow("more than the building") << "121"
                                                << "120";
        QTest::newRow("no building area") << "0"
                                          << "0";
        // Seven decimals are refused, while "6.000001", with six, is graded above.
        QTest::newRow("too many decimals") << "1.0000001"
                                           << "120";
    }
    void refusesADirectGradeOfWhatIsNoArea()
    {
        QFETCH(QString, affected);
        QFETCH(QString, building);
        QVERIFY_THROWS_EXCEPTION(AppError, gradeDirect(affected, building));
    }

    // Example D as a report holds it: typed totals and one listed column; the carry-up and the
    // grade follow, and the stored form reads back as the same value.
    void gradesAReportsListedMembers()
    {
        Assessment a = exampleDReport();
        // The empty text as the second argument means no area sum is passed in; this report is not
        // graded directly, so it is not needed.
        Evaluation e = evaluate(a, QString());
        QVERIFY(!e.problem);
        QCOMPARE(e.grade(), 'C');
        QCOMPARE(e.carried.size(), 2);
        // carriedCounts is keyed by storey number and holds, per kind, the members carried onto
        // that storey.
        QCOMPARE(e.carriedCounts.value(3).at(InteriorColumn), 1);
        QCOMPARE(e.house->whole->percent(), QStringLiteral("6.29"));
        QVERIFY(e.lines().last().contains(QStringLiteral("C级（局部危房）")));

        // Writing the report to JSON and reading it back must give an equal Assessment.
        QCOMPARE(fromJson(toJson(a)), a);

        // Nothing stands at C-4 on storey 3: the user says so and the carry stops there.
        a.members[0].skipped = QStringList{QStringLiteral("3")};
        e = evaluate(a, QString());
        QCOMPARE(e.carried.size(), 1);
        a.members[0].skipped.clear();
        // A storey with no interior column to carry onto is an input error naming it.
        a.totals[2][InteriorColumn] = 0;
        // evaluate reports the failed carry as a problem with layer and kind and no grade; it does
        // not throw like carryUp.
        e = evaluate(a, QString());
        QVERIFY(e.problem);
        QCOMPARE(e.problem->layer, 2);
        QCOMPARE(e.problem->kind, int(InteriorColumn));
        QVERIFY(e.problem->message.contains(QStringLiteral("由下层传递")));
        QCOMPARE(e.grade(), char(0));
    }

    void refusesAReportThatCannotBeGraded_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("layer");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("says");
        // A one-storey base with foundation 5 and totals of 4 and 2 at two kind indexes, reused by
        // the rows below.
        const QByteArray ok = R"("foundation":5,"totals":{"1":[0,0,0,4,0,0,0,0,2,0]})";
        QTest::newRow("no foundation")
            << QByteArray(R"({"storeys":1,"totals":{"1":[0,0,0,4,0,0,0,0,2,0]}})") << 0 << -1
            << QStringLiteral("地基基础没有构件");
        // Two storeys are declared but only storey 1 has totals, so storey 2 is reported as empty.
        QTest::newRow("empty storey") << QByteArray(R"({"storeys":2,)" + ok + "}") << 2 << -1
                                      << QStringLiteral("第2层没有构件");
        QTest::newRow("more dangerous than total")
            << QByteArray(
                   R"({"storeys":1,)" + ok +
                   R"(,"members":[{"layer":1,"kind":"s"},{"layer":1,"kind":"s"},{"layer":1,"kind":"s"}]})")
            << 1 << int(Slab)
            << QStringLiteral("第1层的楼（屋）面板：危险构件 3 个，多于构件总数 2");
        // A member on storey 4 of a one-storey report is refused against layer 4, with no kind.
        QTest::newRow("member on no layer")
            << QByteArray(R"({"storeys":1,)" + ok + R"(,"members":[{"layer":4,"kind":"w"}]})") << 4
            << -1 << QStringLiteral("第4层");
        // The direct method is refused for three storeys; the problem carries layer 0 and no kind.
        QTest::newRow("direct on three storeys")
            << QByteArray(R"({"storeys":3,"direct":{"on":true,"affected":"1","area":"100"}})") << 0
            << -1 << QStringLiteral("不超过两层");
    }

    void refusesAReportThatCannotBeGraded()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, layer);
        QFETCH(int, kind);
        QFETCH(QString, says);
        // Every row expects a problem and no grade. Layer 0 marks the foundation or the report as
        // a whole, and kind -1 means no kind is named.
        const Evaluation e = evaluate(fromJson(json), QStringLiteral("100"));
        QVERIFY(e.problem);
        QVERIFY2(e.problem->message.contains(says), qPrintable(e.problem->message));
        QCOMPARE(e.problem->layer, layer);
        QCOMPARE(e.problem->kind, kind);
        QCOMPARE(e.grade(), char(0));
    }

    void readsOnlyStoredData_data()
    {
        QTest::addColumn<QByteArray>("json");
        // Each row is refused while reading: truncated JSON, a top-level array, an unknown member
        // kind, or a totals list too short for one count per kind.
        QTest::newRow("not json") << QByteArray("{\"storeys\":");
        QTest::newRow("array") << QByteArray("[1,2]");
        QTest::newRow("unknown kind") << QByteArray(R"({"members":[{"layer":1,"kind":"x"}]})");
        QTest::newRow("short totals") << QByteArray(R"({"totals":{"1":[1,2]}})");
    }

    void readsOnlyStoredData()
    {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(AppError, fromJson(json));
    }

    // The direct method takes the report's area sum unless an area is typed; ground first.
    void gradesASmallHouseDirectly()
    {
        Assessment a;
        a.storeys = 2;
        a.direct = true;
        a.affectedArea = QStringLiteral("6");
        // With no area typed, the area sum 120 is used: 6 of 120 is exactly 5 %, so B.
        QCOMPARE(evaluate(a, QStringLiteral("120")).grade(), 'B');
        a.buildingArea = QStringLiteral("100");
        // A typed building area of 100 replaces the sum: 6 of 100 is above 5 %, so C.
        QCOMPARE(evaluate(a, QStringLiteral("120")).grade(), 'C');
        a.groundDangerous = true;
        // A dangerous ground gives D before the areas are compared.
        QCOMPARE(evaluate(a, QStringLiteral("120")).grade(), 'D');
    }
};

QTEST_GUILESS_MAIN(TestGrade2016)
#include "tst_grade2016.moc"
