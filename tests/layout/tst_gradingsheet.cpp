/*
 * Tests the calculation sheet of the 2016 grading method: how an assessment becomes a GradingSheet
 * of ready-made strings, how reportPages places that sheet on pages after the cover and the form,
 * and how those pages draw. Each slot starts from a fresh temporary application folder, reset
 * process state and a scripted prompter whose recorded calls are expected to stay empty, because
 * drawing hands failures to its caller instead of prompting. Pages are drawn onto a
 * RecordingCanvas at printer resolution and judged by the texts, positions and pens of the
 * recorded operations.
 */
#include "AppState.h"
#include "Assessment2016.h"
#include "DrawPage.h"
#include "DrawSetup.h"
#include "ExampleHouses.h"
#include "Fonts.h"
#include "GradingPage.h"
#include "GradingSheetOf.h"
#include "PageFiles.h"
#include "PageSettings.h"
#include "PainterCanvas.h"
#include "ProcessState.h"
#include "RecordingCanvas.h"
#include "SampleReport.h"
#include "ScriptedPrompter.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace grading2016;
using Op = RecordingCanvas::Op;
using OpKind = RecordingCanvas::Kind;

namespace {

// The sample entries with the sheet set, or cleared by std::nullopt, so one report can be drawn
// with and without its calculation pages.
ReportEntries entriesWith(const std::optional<GradingSheet> &sheet)
{
    ReportEntries e = sampleReportEntries();
    e.gradingSheet = sheet;
    return e;
}

// A sheet of a tall house with many listed members, each with a state of a few lines.
GradingSheet longSheet(int storeys, int members)
{
    // Starts from example D's converted sheet so that every field other than the layers and the
    // members keeps a real value, then replaces those two lists.
    GradingSheet s = gradingSheetOf(exampleDReport(), evaluate(exampleDReport(), QString()));
    s.layers.clear();
    // Gives storeys + 1 rows, from layerName(0) up, each with 11 identical cells to match the 11
    // kinds a converted sheet holds.
    for (int i = 0; i <= storeys; ++i)
        s.layers << GradingSheet::Layer{layerName(i), QStringList(11, QStringLiteral("40/1")),
                                        QStringLiteral("2.50"), QStringLiteral("Bu")};
    s.members.clear();
    // Members cycle over storeys 1 to storeys by i % storeys, so storeys must be above zero; the
    // state repeats one to three times, so row heights vary, and each position A-1, A-2 and so on
    // is distinct.
    for (int i = 0; i < members; ++i)
        s.members << GradingSheet::Member{layerName(1 + i % storeys),
                                          nameOf(Wall),
                                          QStringLiteral("A-%1").arg(i + 1),
                                          QStringLiteral("砌体"),
                                          QStringLiteral("5.3.3-2、5.3.3-6"),
                                          QStringLiteral("墙体出现竖向裂缝，宽度约1.5mm，长度超"
                                                         "过层高的一半")
                                              .repeated(1 + i % 3)};
    return s;
}

// Both plain and clipped texts, in drawing order; lines and fills are left out.
QStringList textsOf(const RecordingCanvas &c)
{
    QStringList out;
    for (const Op &op : c.ops)
        if (op.kind == OpKind::Text || op.kind == OpKind::ClippedText) out << op.text;
    return out;
}

// Draws a page as the printer does: 600 dpi, the page's own settings.
void drawPrinted(Canvas &canvas, const PageContent &page, const PageSettings &ps,
                 const ReportEntries &e)
{
    // Preview off and 600 dpi both ways, the same arguments pageFileOfTheSheet passes to
    // DrawPageFile, so pages drawn from memory and from file can be compared.
    DrawPageContent(canvas, false, ps.PageWidth, ps.PageHeight, ps.LeftMargin, ps.TopMargin,
                    ps.RightMargin, ps.FooterMargin, 600, 600, page, ps, e);
}

// Order counts: the same operations drawn in another order compare as different.
bool sameOps(const RecordingCanvas &a, const RecordingCanvas &b)
{
    if (a.ops.size() != b.ops.size()) return false;
    for (int i = 0; i < a.ops.size(); ++i) {
        const Op &x = a.ops.at(i);
        const Op &y = b.ops.at(i);
        if (x.kind != y.kind || x.from != y.from || x.to != y.to || x.text != y.text ||
            x.font != y.font || x.penWidth != y.penWidth || x.rect != y.rect)
            return false;
    }
    return true;
}

// A page coordinate in mm as printer units, rounded up; for example 15 mm gives 600 × 15 / 25.4 ≈
// 354.3, so 355.
int units(double mm)
{
    return RoundUp(600 * mm * MMToInch);
}

} // namespace

// Each slot gets its own folder and prompter from init, released again in cleanup.
class TestGradingSheet : public QObject
{
    Q_OBJECT

private:
    // appState().appDir points into this folder, so the page files WritePageFiles writes land here
    // and go away with it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Records every prompt; a slot checks its calls stay empty to show nothing asked the user.
    std::unique_ptr<ScriptedPrompter> m_prompter;

private slots:
    // Runs once, before any text is measured, so every slot measures in the same substituted
    // fonts.
    void initTestCase() { installFontSubstitutions(); }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // Resets the process state before the folder is set, so state left by the previous slot
        // does not leak into this one.
        resetProcessState();
        appState().appDir = m_dir->path();
        m_prompter = std::make_unique<ScriptedPrompter>();
    }

    void cleanup()
    {
        m_prompter.reset();
        m_dir.reset();
    }

    // Example D as the sheet holds it and as the page shows it: the carried columns counted
    // and listed, the storeys' ratios, R and the grade.
    void exampleDConvertedAndDrawn()
    {
        const Assessment a = exampleDReport();
        const GradingSheet s = gradingSheetOf(a, evaluate(a, QString()));
        // The ground is not dangerous, so the grade follows the layer table.
        QCOMPARE(s.groundVerdict, QStringLiteral("非危险"));
        QCOMPARE(s.kinds.size(), 11);
        QCOMPARE(s.weights.value(1), QStringLiteral("3.5"));
        QCOMPARE(s.layers.size(), 4);
        // Storey 1 is judged by its own dangerous column, "2/1" in the column cell.
        QCOMPARE(s.layers.at(1).ratio, QStringLiteral("7.95"));
        QCOMPARE(s.layers.at(1).cells.value(1), QStringLiteral("2/1"));
        for (int storey : {2, 3}) {
            QCOMPARE(s.layers.at(storey).name, layerName(storey));
            QCOMPARE(s.layers.at(storey).ratio, QStringLiteral("7.95"));
            QCOMPARE(s.layers.at(storey).grade, QStringLiteral("Cu"));
            // Storeys 2 and 3 show the same count with the carried column on a second line of the
            // cell.
            QCOMPARE(s.layers.at(storey).cells.value(1), QStringLiteral("2/1\n传递1"));
        }
        // The sheet holds the whole ratio as a bare number; the page adds the percent sign, as the
        // check of "6.29%" below shows.
        QCOMPARE(s.whole, QStringLiteral("6.29"));
        QCOMPARE(s.grade, QStringLiteral("C级（局部危房）"));
        QCOMPARE(s.members.size(), 3);
        QCOMPARE(s.members.at(0).material, QStringLiteral("混凝土"));
        for (int i : {1, 2}) {
            QCOMPARE(s.members.at(i).layer, layerName(i + 1));
            QCOMPARE(s.members.at(i).position, QStringLiteral("C-4"));
            QCOMPARE(s.members.at(i).state, QStringLiteral("由下层传递"));
        }

        const PageSettings ps;
        // Cover, form and one calculation page: the sheet of example D is short enough for a
        // single page.
        const QList<PageContent> pages = reportPages(entriesWith(s), ps);
        QCOMPARE(pages.size(), 3);
        QCOMPARE(pages.at(2).kind, GradingPageKind);
        RecordingCanvas canvas;
        drawPrinted(canvas, pages.at(2), ps, entriesWith(s));
        const QStringList texts = textsOf(canvas);
        // The page number counts on from the form's two pages, and the report number is carried
        // onto the sheet page.
        for (const QString &t :
             {QStringLiteral("房屋危险性鉴定计算表"), QStringLiteral("第 3 页 共 3 页"),
              QStringLiteral("7.95"), QStringLiteral("6.29%"), QStringLiteral("C级（局部危房）"),
              QStringLiteral("传递1"), QStringLiteral("C-4"), sampleReportEntries().number})
            QVERIFY2(texts.contains(t), qPrintable(t));
        // Storey 1 by its own column, 2 and 3 by the carried ones.
        QCOMPARE(texts.count(QStringLiteral("7.95")), 3);
        // Besides the three ratios of 7.95, a ratio of 0.00 is drawn.
        QVERIFY(texts.contains(QStringLiteral("0.00")));
        // Each carried member is listed once, on its own storey.
        QCOMPARE(texts.count(QStringLiteral("由下层传递")), 2);
        QVERIFY(m_prompter->calls.isEmpty());
    }

    // The ground decides: the house is D, the layer table is printed with its ratios all the
    // same and says that it does not count.
    void dangerousGroundStillPrintsTheLayers()
    {
        // Example D with a dangerous ground: one sign is given, and its text comes from the map
        // passed to gradingSheetOf.
        Assessment a = exampleDReport();
        a.groundDangerous = true;
        a.groundSigns = QStringList{QStringLiteral("4.2.1-4")};
        const QHash<QString, QString> texts{
            {QStringLiteral("4.2.1-4"), QStringLiteral("房屋整体倾斜率超限")}};
        const GradingSheet s = gradingSheetOf(a, evaluate(a, QString()), texts);
        QCOMPARE(s.groundVerdict, QStringLiteral("危险"));
        QCOMPARE(s.groundSigns.size(), 1);
        // The sign's code is replaced by the text of the map in the sheet.
        QCOMPARE(s.groundSigns.at(0).text, QStringLiteral("房屋整体倾斜率超限"));
        QCOMPARE(s.grade, QStringLiteral("D级（整幢危房）"));
        // The layer ratios are computed and printed even though the ground alone decides the
        // grade.
        QCOMPARE(s.layers.at(2).ratio, QStringLiteral("7.95"));
        // The table's note states that the table does not change the result.
        QVERIFY(s.tableNote.contains(QStringLiteral("不改变评定结果")));
        QCOMPARE(s.members.size(), 3);
    }

    // The direct method prints its lines instead of the layer table; exactly 5 % is still B.
    void directMethodInsteadOfTheLayers()
    {
        Assessment a;
        a.storeys = 2;
        a.direct = true;
        // An affected area of 6 against a building area of 120, passed to evaluate, is 6 / 120 =
        // 5.00 %, the boundary that still grades B.
        a.affectedArea = QStringLiteral("6");
        const GradingSheet s = gradingSheetOf(a, evaluate(a, QStringLiteral("120")));
        QVERIFY(s.layers.isEmpty());
        QVERIFY(s.direct.contains(QStringLiteral("危险构件影响面积占建筑面积的 5.00%")));
        QCOMPARE(s.grade, QStringLiteral("B级（基本安全）"));
        const PageSettings ps;
        const ReportEntries e = entriesWith(s);
        RecordingCanvas canvas;
        // Page index 2 is the first calculation page, after cover and form.
        drawPrinted(canvas, reportPages(e, ps).at(2), ps, e);
        const QStringList texts = textsOf(canvas);
        QVERIFY(texts.contains(QStringLiteral("危险构件影响面积占建筑面积的 5.00%")));
        QVERIFY(texts.contains(QStringLiteral("B级（基本安全）")));
        // The weights heading of the layer table is absent, so no layer table was drawn.
        QVERIFY(!texts.contains(QStringLiteral("权重")));
    }

    // A long sheet runs on over further pages: every member once, in order, the member table's
    // heading again on each page, page numbers going on after the form, nothing below the
    // bottom margin or beside the paper, however the page is set up.
    void longSheetRunsOnto_data()
    {
        // Paper kind, storey count and member count; the largest row gives 31 layer rows and 2000
        // member rows.
        QTest::addColumn<QString>("paper");
        QTest::addColumn<int>("storeys");
        QTest::addColumn<int>("members");
        QTest::newRow("A4, 30 storeys, 2000 members") << "A4" << 30 << 2000;
        QTest::newRow("A4, 3 storeys, 60 members") << "A4" << 3 << 60;
        QTest::newRow("A4 landscape") << "A4L" << 30 << 300;
        QTest::newRow("B5, wide margins") << "B5" << 30 << 300;
    }
    void longSheetRunsOnto()
    {
        QFETCH(QString, paper);
        QFETCH(int, storeys);
        QFETCH(int, members);
        PageSettings ps;
        // Landscape A4: orientation 1 and width and height swapped.
        if (paper == QLatin1String("A4L")) {
            ps.PageOrientation = 1;
            std::swap(ps.PageWidth, ps.PageHeight);
        } else if (paper == QLatin1String("B5")) {
            ps.PageStyle = QStringLiteral("B5");
            ps.PageWidth = 182;
            ps.PageHeight = 257;
            ps.LeftMargin = ps.RightMargin = 25;
            ps.BottomMargin = 30;
        }
        ReportEntries e = entriesWith(longSheet(storeys, members));
        // The software line is drawn in the bottom margin and would trip the check that nothing
        // lies below it.
        e.softwareLine = false; // it sits in the bottom margin
        const QList<PageContent> pages = reportPages(e, ps);
        // More than cover, form and one sheet page: the sheet has to run on.
        QVERIFY(pages.size() > 3);
        const int count = int(pages.size());
        QStringList numbers; // the member numbers in the order printed
        // Only the calculation pages, numbered from 3, are drawn and checked.
        for (int n = 3; n <= count; ++n) {
            RecordingCanvas canvas;
            drawPrinted(canvas, pages.at(n - 1), ps, e);
            const QStringList texts = textsOf(canvas);
            QVERIFY(texts.contains(QStringLiteral("第 %1 页 共 %2 页").arg(n).arg(count)));
            // Every continuation page repeats the continued title and the member table's heading
            // with its state column.
            if (n > 3) {
                QVERIFY(texts.contains(QStringLiteral("房屋危险性鉴定计算表（续）")));
                QVERIFY(texts.contains(QStringLiteral("危险状态描述")));
            }
            // Fills are skipped, as clearing covers the whole paper and would fail the margin
            // checks.
            for (const Op &op : canvas.ops) {
                if (op.kind == OpKind::Fill) continue;
                // A line is judged by its end point and a text by its starting point; each check
                // allows one unit for rounding.
                const QPoint end = op.kind == OpKind::Line ? op.to : op.from;
                QVERIFY2(end.y() <= units(ps.PageHeight - ps.BottomMargin) + 1,
                         qPrintable(
                             QStringLiteral("page %1: %2 at %3").arg(n).arg(op.text).arg(end.y())));
                QVERIFY(op.from.x() >= units(ps.LeftMargin) - 1);
                QVERIFY(end.x() <= units(ps.PageWidth - ps.RightMargin) + 1);
            }
            // A member number is a clipped text starting within 11 mm of the left margin that
            // reads as an integer; other texts in that column are not numbers.
            for (const Op &op : canvas.ops) {
                // The member numbers: the first column of the member rows.
                if (op.kind != OpKind::ClippedText || op.from.x() > units(ps.LeftMargin + 11))
                    continue;
                bool isNumber = false;
                op.text.toInt(&isNumber);
                if (isNumber) numbers << op.text;
            }
        }
        // Every member appears exactly once, in order, across all continuation pages.
        QCOMPARE(numbers.size(), members);
        for (int i = 0; i < members; ++i)
            QCOMPARE(numbers.at(i), QString::number(i + 1));
        QVERIFY(m_prompter->calls.isEmpty());
    }

    // Lines are broken to fit their cells in the fonts the printer uses: nothing is cut off.
    void textsFitTheirCells()
    {
        // A one-pixel image set to 600 dpi makes the painter measure as the printer does.
        QImage probe(1, 1, QImage::Format_RGB32);
        probe.setDotsPerMeterX(qRound(600 / 0.0254));
        probe.setDotsPerMeterY(qRound(600 / 0.0254));
        QPainter painter(&probe);
        PainterCanvas real(painter, true);
        // Five storeys and twenty members, with a long mixed Chinese and Latin ground note
        // repeated four times, so many texts must be broken across lines.
        GradingSheet s = longSheet(5, 20);
        s.groundNote = QStringLiteral("北侧相邻基坑开挖，观测期内沉降已收敛（见附件三），"
                                      "地基未见滑移。Settlement 1.2 mm/month。")
                           .repeated(4);
        const PageSettings ps;
        const ReportEntries e = entriesWith(s);
        const QList<PageContent> pages = reportPages(e, ps);
        int clipped = 0;
        for (int n = 3; n <= pages.size(); ++n) {
            RecordingCanvas canvas;
            // The recording canvas keeps the operations but measures with the real fonts, so lines
            // break where the printer would break them.
            canvas.metrics = &real;
            drawPrinted(canvas, pages.at(n - 1), ps, e);
            for (const Op &op : canvas.ops) {
                if (op.kind != OpKind::ClippedText) continue;
                ++clipped;
                // The text's right end is its start plus its real width in its own font; it must
                // stay within the clip, one unit allowed for rounding.
                const int right = op.from.x() + real.fontTextWidth(op.font, op.text);
                QVERIFY2(right <= op.rect.right() + 1, qPrintable(QStringLiteral("%1: %2 > %3")
                                                                      .arg(op.text)
                                                                      .arg(right)
                                                                      .arg(op.rect.right())));
            }
        }
        // Over a hundred clipped texts were checked, so the loop did not pass with nothing to
        // check.
        QVERIFY(clipped > 100);
    }

    // A report graded by the 1999 method prints its two pages as before, and a sheet changes
    // nothing on them.
    void report1999PrintsAsBefore()
    {
        const PageSettings ps;
        const ReportEntries plain = sampleReportEntries();
        QVERIFY(!plain.gradingSheet);
        // A report without a sheet writes exactly two page files and leaves no third.
        QCOMPARE(WritePageFiles(plain, ps), 2);
        QVERIFY(!QFile::exists(pageFilePath(3)));
        QCOMPARE(reportPages(plain, ps).size(), 2);

        const Assessment a = exampleDReport();
        const ReportEntries graded = entriesWith(gradingSheetOf(a, evaluate(a, QString())));
        // With a sheet, a third page file is written.
        QCOMPARE(WritePageFiles(graded, ps), 3);
        // The cover and the form draw op for op the same with or without the sheet.
        for (int n = 1; n <= 2; ++n) {
            RecordingCanvas before, after;
            drawPrinted(before, reportPages(plain, ps).at(n - 1), ps, plain);
            drawPrinted(after, reportPages(graded, ps).at(n - 1), ps, graded);
            QVERIFY(sameOps(before, after));
        }
        // An empty stored grading gives no sheet.
        QVERIFY(!gradingSheetOfStored({}, QString()));
        // A stored grading of the 2016 method, holding the assessment as JSON, converts back to
        // the same whole ratio as the direct conversion above.
        reportgrading::Grading g;
        g.method = reportgrading::Method2016;
        g.data = toJson(a);
        QCOMPARE(gradingSheetOfStored(g, QString())->whole, QStringLiteral("6.29"));
    }

    // The sheet's page file draws the page the memory does; a damaged one is refused.
    void pageFileOfTheSheet()
    {
        const PageSettings ps;
        const ReportEntries e = entriesWith(longSheet(10, 100));
        // The number of page files written equals the number of pages laid out in memory.
        const int count = WritePageFiles(e, ps);
        const QList<PageContent> pages = reportPages(e, ps);
        QCOMPARE(count, int(pages.size()));
        // Each calculation page drawn from its file equals the page drawn from memory, op for op.
        for (int n = 3; n <= count; ++n) {
            RecordingCanvas fromFile, fromMemory;
            DrawPageFile(fromFile, false, ps.PageWidth, ps.PageHeight, ps.LeftMargin, ps.TopMargin,
                         ps.RightMargin, ps.FooterMargin, 600, 600, pageFilePath(n), ps, e);
            drawPrinted(fromMemory, pages.at(n - 1), ps, e);
            QVERIFY(sameOps(fromFile, fromMemory));
        }
        QVERIFY(m_prompter->calls.isEmpty());

        // The first sheet page is damaged by dropping its last three bytes.
        QFile file(pageFilePath(3));
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QByteArray bytes = file.readAll();
        file.resize(0);
        file.seek(0);
        file.write(bytes.left(bytes.size() - 3)); // cut short
        file.close();
        RecordingCanvas canvas;
        QString failure;
        try {
            DrawPageFile(canvas, false, ps.PageWidth, ps.PageHeight, ps.LeftMargin, ps.TopMargin,
                         ps.RightMargin, ps.FooterMargin, 600, 600, pageFilePath(3), ps, e);
        } catch (const DrawError &error) {
            failure = error.message();
        }
        // A truncated file is refused with the format message and not drawn partly.
        QCOMPARE(failure, QStringLiteral("文件格式不对..."));
        QVERIFY(m_prompter->calls.isEmpty()); // the caller tells it
    }
};

QTEST_MAIN(TestGradingSheet)
#include "tst_gradingsheet.moc"
