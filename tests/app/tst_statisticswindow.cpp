/*
 * Qt Test suite that drives the statistics window, the register window and the batch PDF export
 * through the main window of an open year file, as a user would. Before each test, init rebuilds a
 * year database in one temporary directory that lasts the whole run, installs two fake printers
 * and a fresh scripted prompter, and opens the main window bound to that file; cleanup tears them
 * down in reverse. Tests start features by triggering named actions, answer dialogs by queueing
 * answers on the prompter, and check results through widget contents, the prompter's recorded
 * messages and the recording print device. Some also run python3 with openpyxl or the poppler
 * tools on written files, and skip when those programs are absent.
 */
#include "AppState.h"
#include "Assessment2016.h"
#include "BatchExport.h"
#include "CalcTableEditor.h"
#include "Dataset.h"
#include "GuiDriver.h"
#include "MainWindow.h"
#include "PrintFakes.h"
#include "PrinterSetup.h"
#include "ProcessState.h"
#include "QtPrintDevice.h"
#include "RecordingCanvas.h"
#include "ReportDatabase.h"
#include "ReportFile.h"
#include "ReportGrading.h"
#include "ReportPhotos.h"
#include "ReportRegister.h"
#include "ReportStore.h"
#include "ReportWindow.h"
#include "SamplePhotos.h"
#include "ScriptedPrompter.h"
#include "StatisticsExport.h"
#include "StatisticsWindow.h"

#include <QAbstractBarSeries>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPieSeries>
#include <QPieSlice>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Builds a calculation-table row with only the structural part, member name, member count and
// dangerous-member count filled in. openYear gives B1, C1 and D1 one such row each, and
// gradesAreTheGradeCommands expects them to come out as B, C and D.
calcudata::CalcuRow member(const char *part, const char *name, int total, int dangerous)
{
    calcudata::CalcuRow row;
    // The texts are UTF-8 literals, so fromUtf8 keeps the Chinese part and member names intact in
    // the row.
    row[calcudata::ColBldgConstitute] = QString::fromUtf8(part);
    row[calcudata::ColComponentName] = QString::fromUtf8(name);
    row[calcudata::ColComponentTotal] = QString::number(total);
    row[calcudata::ColDangerComponentNumber] = QString::number(dangerous);
    return row;
}

// Runs a program and returns its standard output followed by its standard error as one UTF-8
// string. It returns an empty string when the process does not finish within the wait. Callers
// test the whole text, so a tool's error output takes part in their comparisons.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    // 60000 ms is one minute, which leaves room for a slow PDF or Python run.
    if (!p.waitForFinished(60000)) return {};
    // The two streams are read separately and joined, with stdout first, so an error message lands
    // after any normal output.
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

} // namespace

// The statistics as a user reaches them: from the report menu of an open year, the figures of
// its reports, exported and printed.
class TestStatisticsWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Created anew in init and dropped in cleanup. Tests queue file paths, yes/no answers and
    // print-dialog edits on it, then read back what it was asked and told.
    std::unique_ptr<ScriptedPrompter> m_prompter;
    // Rebuilt by openYear for every test. Resetting it in cleanup closes the year and its windows
    // before the next test reopens the file.
    std::unique_ptr<MainWindow> m_form;
    // Raw pointer returned by OpenDatabaseWindow for the opened year. Tests use it to reach the
    // current report, its controls and the database path.
    ReportWindow *m_child = nullptr;

    // Four reports: B, C and D by their tables, one without members; two structures. Report
    // numbers and the file's name mix Latin letters and digits, as offices write them.
    void openYear()
    {
        // The file name is fixed and m_dir outlives the tests, so the previous test's file is
        // removed before reportdb::create makes a new one.
        const QString path = m_dir.filePath(QStringLiteral("year2024.had"));
        QFile::remove(path);
        reportdb::create(path);
        {
            // The connection lives in its own block, so it is closed before the main window opens
            // the same file.
            const sql::Connection c = reportdb::openConnection(path, QStringLiteral("fixture"));
            // Four reports with dates in February, May (twice) and July. N1 has a null area and
            // gets no calculation rows below, so it is counted as ungraded with area 0. The areas
            // add up to 100 + 250.5 + 80 = 430.5.
            sql::exec(c.database(),
                      QStringLiteral("insert into ProjectTab (FileNo, StrucStyle, BldgPurpose, "
                                     "ApprDate, Appraiser, Address, BuildAreaHowff) values "
                                     "('B1', '砖混', '住宅', '2024-02-01 00:00:00', '张三', "
                                     "'西湖区1号', 100),"
                                     "('C1', '框架', '商业', '2024-05-03 00:00:00', '李四', "
                                     "'上城区2号', 250.5),"
                                     "('D1', '砖混', '住宅', '2024-05-20 00:00:00', '张三', "
                                     "'西湖区3号', 80),"
                                     "('N1', '砖混', '住宅', '2024-07-07 00:00:00', '李四', "
                                     "'上城区4号', null)"));
            // B1 has 1 dangerous member out of 20, C1 has 3 out of 10, and D1 has all 10
            // foundation members dangerous; these rows drive the three different grades.
            reportstore::SaveCalcuRows(c.database(), QStringLiteral("B1"),
                                       {member("承重结构", "板", 20, 1)});
            reportstore::SaveCalcuRows(c.database(), QStringLiteral("C1"),
                                       {member("承重结构", "板", 10, 3)});
            reportstore::SaveCalcuRows(c.database(), QStringLiteral("D1"),
                                       {member("地基基础", "地基", 10, 10)});
        }
        // The main window is given the temporary directory as its working folder.
        m_form = std::make_unique<MainWindow>(m_dir.path());
        m_form->resize(1000, 700);
        m_form->show();
        // Waits until the window is active, so later action triggers and dialogs have a live
        // window to attach to.
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        m_child = m_form->OpenDatabaseWindow(path);
        // isBound confirms that the report window is attached to the opened file; without it, the
        // later database reads through m_child would be meaningless.
        QVERIFY(m_child && m_child->isBound());
    }

    // The statistics window the command opened, once its figures are shown.
    StatisticsWindow *openStatistics()
    {
        // Returns nullptr on any failure, either an action that cannot be triggered, no window, or
        // no figures within 20 seconds, so each caller only needs QVERIFY on the result.
        if (!gui::trigger(m_form.get(), "actnRecordStatistics")) return nullptr;
        auto *window = m_form->findChild<StatisticsWindow *>();
        if (!window) return nullptr;
        // When the window already holds its figures it is returned at once. Otherwise the spy is
        // created only now and waits for the figuresShown signal.
        if (!window->figures()) {
            QSignalSpy shown(window, &StatisticsWindow::figuresShown);
            if (!shown.wait(20000)) return nullptr;
        }
        return window;
    }

    // Flattens a table into one string per row, with cells joined by single spaces, for example
    // "B级 1 25.0% 120.00". Every cell is expected to hold an item.
    static QStringList tableLines(const QTableWidget *table)
    {
        QStringList lines;
        for (int r = 0; r < table->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < table->columnCount(); ++c)
                cells << table->item(r, c)->text();
            lines << cells.join(QLatin1Char(' '));
        }
        return lines;
    }

private slots:
    // Test mode sends QStandardPaths writable locations to test folders, so saved window sizes and
    // settings stay out of the user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        // Process-wide state is reset before anything else, so no test inherits settings from the
        // one before it.
        resetProcessState();
        m_prompter = std::make_unique<ScriptedPrompter>();
        // The first name becomes the default printer that the register test expects to see. The
        // second name is the PDF entry.
        installFakePrinters({QStringLiteral("办公室打印机"), QStringLiteral("PDF文件")});
        openYear();
    }
    // The window goes first, then the fake printer list is detached, then the prompter is dropped,
    // which is the reverse of the order in which init built them.
    void cleanup()
    {
        m_form.reset();
        appPrinter().setPrinterList(nullptr);
        m_prompter.reset();
    }

    void figuresOfTheOpenYear()
    {
        // An edit not yet stored is stored first, and counted.
        m_child->controls().labedtBuildAreaHowff->setText(QStringLiteral("120"));
        // The area field holds an unsaved edit when the command runs. isModified turning false
        // proves that the edit was stored before counting.
        StatisticsWindow *window = openStatistics();
        QVERIFY(window);
        QVERIFY(!m_child->isModified());
        // Each of the four reports is a quarter, 25.0%. B1 shows the edited 120.00, N1 shows 0.00,
        // and the total is 120 + 250.5 + 80 = 450.50.
        QCOMPARE(
            tableLines(window->figuresTable),
            (QStringList{QStringLiteral("A级 0 0.0% 0.00"), QStringLiteral("B级 1 25.0% 120.00"),
                         QStringLiteral("C级 1 25.0% 250.50"), QStringLiteral("D级 1 25.0% 80.00"),
                         QStringLiteral("未评定 1 25.0% 0.00"),
                         QStringLiteral("合计 4 100.0% 450.50")}));
        QCOMPARE(window->totalLabel->text(),
                 QStringLiteral("共 4 份鉴定报告，建筑面积合计 450.50 平方米"));
        // The pie chart is shown for the grade grouping and hidden for the structure grouping
        // checked below.
        QVERIFY(window->pieChart->isVisibleTo(window));

        // Another grouping follows at once, without counting again.
        window->groupingChoice->setCurrentIndex(int(stats::Grouping::Structure));
        // 砖混 holds B1, D1 and N1: 3 reports, 120 + 80 + 0 = 200.00. 框架 holds only C1.
        QCOMPARE(tableLines(window->figuresTable),
                 (QStringList{QStringLiteral("砖混 3 75.0% 200.00"),
                              QStringLiteral("框架 1 25.0% 250.50"),
                              QStringLiteral("合计 4 100.0% 450.50")}));
        QVERIFY(!window->pieChart->isVisibleTo(window));

        // A range of dates counts again: May only.
        QSignalSpy shown(window, &StatisticsWindow::figuresShown);
        // Both dates are set while "all dates" is still checked; unchecking it last applies the
        // May range in one step.
        window->fromDate->setDate(QDate(2024, 5, 1));
        window->toDate->setDate(QDate(2024, 5, 31));
        window->allDates->setChecked(false);
        // The recount is asynchronous, so QTRY_VERIFY polls until the figures show two reports: C1
        // on May 3 and D1 on May 20, with 250.5 + 80 = 330.5.
        QTRY_VERIFY(window->figures() && window->figures()->reports == 2);
        QCOMPARE(tableLines(window->figuresTable).last(), QStringLiteral("合计 2 100.0% 330.50"));
        // No message box at all may have been raised during the whole test.
        QCOMPARE(m_prompter->messageTexts(), QStringList());
    }

    // Each report's grade in the statistics is the one the grade command announces for it.
    void gradesAreTheGradeCommands()
    {
        QStringList announced;
        // Indexes 0 to 2 are B1, C1 and D1 in insertion order, which the expected list at the end
        // relies on.
        for (int i = 0; i < 3; ++i) {
            m_child->GoToReport(i);
            // The prompter is cleared so that calls.value(0) is the grade command's own
            // announcement for this report.
            m_prompter->clear();
            QVERIFY(gui::trigger(m_form.get(), "actnRecordCalcu"));
            // value(0) yields an empty call when nothing was announced, and then the contains
            // check below fails.
            const QString text = m_prompter->calls.value(0).text;
            const QString grade = stats::gradeOf(m_child->calcTable().rows());
            // Only the first letter of the grade, for example "B" of "B级", has to appear in the
            // announcement.
            QVERIFY2(text.contains(grade.left(1)),
                     qPrintable(text + QStringLiteral(" / ") + grade));
            announced << grade;
        }
        QCOMPARE(announced, (QStringList{QStringLiteral("B级"), QStringLiteral("C级"),
                                         QStringLiteral("D级")}));
    }

    // Read back by another program: numbers as numbers, a sheet per grouping.
    void workbookReadByAnotherProgram()
    {
        // Debian's own Python, where python3-openpyxl is installed.
        QString python =
            QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
        // Falls back to any python3 on the search path when none is found in /usr/bin.
        if (python.isEmpty()) python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        // A successful "import openpyxl" prints nothing, so any output, such as an import error,
        // means the module is missing.
        if (python.isEmpty() ||
            !run(python, {QStringLiteral("-c"), QStringLiteral("import openpyxl")}).isEmpty())
            QSKIP("python3-openpyxl is not installed");
        StatisticsWindow *window = openStatistics();
        QVERIFY(window);
        const QString file = m_dir.filePath(QStringLiteral("统计.xlsx"));
        QFile::remove(file);
        // The queued path answers the save dialog that the export button opens.
        m_prompter->fileAnswers.enqueue(file);
        QTest::mouseClick(window->exportExcelButton, Qt::LeftButton);
        QCOMPARE(m_prompter->messageTexts(), QStringList());
        // The script prints the sheet names, then every row of the grade sheet from row 5 with
        // repr on the numeric cells, the number format of C6, and one cell pair from each of two
        // other sheets.
        const QString script =
            QStringLiteral("import openpyxl,sys\n"
                           "b=openpyxl.load_workbook(sys.argv[1])\n"
                           "print('|'.join(b.sheetnames))\n"
                           "s=b['危险等级']\n"
                           "for r in s.iter_rows(min_row=5,values_only=True):\n"
                           "  print(r[0],repr(r[1]),repr(r[2]),repr(r[3]))\n"
                           "print(s['C6'].number_format)\n"
                           "print(b['结构类型']['A5'].value,b['结构类型']['B5'].value)\n"
                           "print(b['评定标准']['A6'].value,b['评定标准']['B6'].value)\n");
        // With -c, the file path arrives in the script as sys.argv[1].
        const QString out = run(python, {QStringLiteral("-c"), script, file});
        // The share column as a fraction shown as a percentage: 0.25, not 25.
        QVERIFY2(out == QStringLiteral("危险等级|结构类型|房屋用途|鉴定月份|鉴定人|评定标准\n"
                                       "A级 0 0 0\nB级 1 0.25 100\nC级 1 0.25 250.5\n"
                                       "D级 1 0.25 80\n未评定 1 0.25 0\n合计 4 None 430.5\n0.0%\n"
                                       "砖混 3\n1999标准 4\n"),
                 qPrintable(out));
    }

    // An export into a folder that is not there says why it failed, as the other exports do.
    void exportFailuresSayWhy()
    {
        // Exports into a folder that does not exist. The workbook export and the batch PDF export
        // must each raise exactly one message that names the cause.
        StatisticsWindow *window = openStatistics();
        QVERIFY(window);
        const QString missing = m_dir.filePath(QStringLiteral("没有的文件夹"));
        // The folder is removed so that it surely does not exist, even if an earlier run created
        // it.
        QDir(missing).removeRecursively();
        m_prompter->fileAnswers.enqueue(missing + QStringLiteral("/统计.xlsx"));
        QTest::mouseClick(window->exportExcelButton, Qt::LeftButton);
        QStringList texts = m_prompter->messageTexts();
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts.first().startsWith(QStringLiteral("导出Excel错误!\n")) &&
                     texts.first().contains(QStringLiteral("没有的文件夹")),
                 qPrintable(texts.first()));
        // The statistics window is closed before the batch command runs from the main window.
        window->close();

        m_prompter->clear();
        // This time the missing folder itself is the answer to the batch export's folder prompt.
        m_prompter->fileAnswers.enqueue(missing);
        QVERIFY(gui::trigger(m_form.get(), "actnFileBatchPdf"));
        texts = m_prompter->messageTexts();
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts.first().startsWith(QStringLiteral("批量导出PDF错误!\n")) &&
                     texts.first().contains(QStringLiteral("不存在")),
                 qPrintable(texts.first()));
        // The failed batch export must not have created the folder.
        QVERIFY(!QFileInfo::exists(missing));
    }

    void pdfAndPrint()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("poppler-utils is not installed");
        StatisticsWindow *window = openStatistics();
        QVERIFY(window);
        const QString file = m_dir.filePath(QStringLiteral("统计.pdf"));
        QFile::remove(file);
        m_prompter->fileAnswers.enqueue(file);
        QTest::mouseClick(window->exportPdfButton, Qt::LeftButton);
        QCOMPARE(m_prompter->messageTexts(), QStringList());
        // Six pages, one per grouping, matching the six sheets that the workbook test expects.
        const QString info = run(QStringLiteral("pdfinfo"), {file});
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+6\\n"))),
                 qPrintable(info));
        // Only page 1 is extracted, in layout mode. It must carry the title, the year file's base
        // name, the date range, C1's area and the total row.
        const QString text =
            run(QStringLiteral("pdftotext"),
                {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                 QStringLiteral("1"), QStringLiteral("-layout"), file, QStringLiteral("-")});
        for (const QString &expected :
             {QStringLiteral("按危险等级统计鉴定报告"), QStringLiteral("year2024"),
              QStringLiteral("全部日期"), QStringLiteral("250.50"), QStringLiteral("合计")})
            QVERIFY2(text.contains(expected), qPrintable(text));

        // The printer: one document, a page per grouping.
        m_prompter->printAnswers.enqueue([](Prompter::PrintRequest &r) { r.outputFile.clear(); });
        QTest::mouseClick(window->printButton, Qt::LeftButton);
        QCOMPARE(m_prompter->messageTexts(), QStringList());
        // The cast holds because init installed the fake printers, whose device records documents.
        auto &device = static_cast<RecordingPrintDevice &>(appPrinter().device());
        QCOMPARE(device.documents.size(), 1);
        // A single document with one page per grouping, which must also be ended.
        QCOMPARE(device.documents.first().pages.size(), stats::GroupingCount);
        QVERIFY(device.documents.first().ended);
    }

    // 停止 once the first file is written: the files not yet begun are not written, the ones
    // written are whole, no temporary file stays, and the summary says it stopped.
    void batchPdfStops()
    {
        {
            // Forty extra reports make the batch long enough for it to be stopped partway through.
            const sql::Connection c =
                reportdb::openConnection(m_child->databasePath(), QStringLiteral("more"));
            for (int i = 1; i <= 40; ++i)
                sql::exec(c.database(),
                          QStringLiteral("insert into ProjectTab (FileNo, Address) values "
                                         "('S%1', '停止路%1号')")
                              .arg(i));
        }
        const QString folder = m_dir.filePath(QStringLiteral("stopped"));
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        // Lists only the PDF files in the target folder; leftover temporary files are caught later
        // by the hidden-file count.
        const auto pdfs = [&] {
            return QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files);
        };
        int stops = 0;
        QTimer stopper;
        // An interval of 0 makes the timer fire on every pass of the event loop that runs while
        // the batch's progress dialog is up. It cancels each progress dialog not yet cancelled,
        // but only after a first PDF exists, and counts the cancels.
        connect(&stopper, &QTimer::timeout, this, [&] {
            if (pdfs().isEmpty()) return;
            for (auto *dialog : m_form->findChildren<QProgressDialog *>()) {
                if (!dialog->wasCanceled()) {
                    dialog->cancel();
                    ++stops;
                }
            }
        });
        stopper.start(0);
        m_prompter->fileAnswers.enqueue(folder);
        // The trigger returns only after the batch has ended, so the checks below see the final
        // folder.
        QVERIFY(gui::trigger(m_form.get(), "actnFileBatchPdf"));
        stopper.stop();
        // Exactly one cancel: a single progress dialog, cancelled once.
        QCOMPARE(stops, 1);
        const QStringList written = pdfs();
        // With 44 reports in all, some but fewer than 40 written means the batch stopped partway
        // rather than finishing.
        QVERIFY2(!written.isEmpty() && written.size() < 40,
                 qPrintable(written.join(QLatin1Char('|'))));
        for (const QString &name : written)
            QVERIFY2(QFile(folder + QLatin1Char('/') + name).size() > 1000, qPrintable(name));
        // Counting hidden files too proves that no temporary file is left beside the finished
        // PDFs.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), written.size());
        QVERIFY2(m_prompter->messageTexts().last().contains(QStringLiteral("已停止")),
                 qPrintable(m_prompter->messageTexts().join(QLatin1Char('|'))));
    }

    // Every report of the year as a PDF of its own; what is there is kept or replaced as the
    // user says once; a name that repeats is numbered.
    void batchPdfOfTheYear()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("poppler-utils is not installed");
        {
            const sql::Connection c =
                reportdb::openConnection(m_child->databasePath(), QStringLiteral("again"));
            // A second B1 with the same address gives two reports the same planned file name.
            sql::exec(c.database(), QStringLiteral("insert into ProjectTab (FileNo, Address) "
                                                   "values ('B1', '西湖区1号')"));
        }
        const QString folder = m_dir.filePath(QStringLiteral("pdf"));
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        // A three-byte placeholder stands in for an earlier export under B1's name.
        const QString kept = folder + QStringLiteral("/B1 西湖区1号.pdf");
        {
            QFile old(kept);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        m_prompter->fileAnswers.enqueue(folder);
        // The No answer keeps existing files, and the summary below reports one skipped.
        m_prompter->answers.enqueue(Prompter::No); // keep what is there
        QVERIFY(gui::trigger(m_form.get(), "actnFileBatchPdf"));
        QCOMPARE(m_prompter->calls.first().kind, QStringLiteral("folder"));
        // One name clash is asked about once. Of the five reports, four are exported and the
        // clashing one is skipped.
        QCOMPARE(m_prompter->messageTexts(),
                 (QStringList{QStringLiteral("文件夹中已有 1 个同名的PDF文件。\n选“是”替换它们，"
                                             "选“否”保留它们并跳过这些报告。"),
                              QStringLiteral("导出 4 份，跳过 1 份（文件已存在），失败 0 份。")}));
        // The repeated name gets " (2)". With a name sort it comes first, because the space before
        // "(2)" sorts before the "." of ".pdf".
        QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
        QCOMPARE(
            names,
            (QStringList{QStringLiteral("B1 西湖区1号 (2).pdf"), QStringLiteral("B1 西湖区1号.pdf"),
                         QStringLiteral("C1 上城区2号.pdf"), QStringLiteral("D1 西湖区3号.pdf"),
                         QStringLiteral("N1 上城区4号.pdf")}));
        {
            QFile old(kept);
            QVERIFY(old.open(QIODevice::ReadOnly));
            // The kept file still holds its placeholder bytes.
            QCOMPARE(old.readAll(), QByteArray("old"));
        }
        const QString c1 = folder + QStringLiteral("/C1 上城区2号.pdf");
        // An ordinary report prints as two pages.
        QVERIFY(run(QStringLiteral("pdfinfo"), {c1})
                    .contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n"))));
        const QString c1Text = run(QStringLiteral("pdftotext"), {c1, QStringLiteral("-")});
        for (const QString &expected : {QStringLiteral("上城区2号"), QStringLiteral("C1")})
            QVERIFY2(c1Text.contains(expected), qPrintable(expected + QLatin1Char('\n') + c1Text));

        // Again, replacing: every file is written, nothing else is left in the folder.
        m_prompter->clear();
        m_prompter->fileAnswers.enqueue(folder);
        m_prompter->answers.enqueue(Prompter::Yes);
        QVERIFY(gui::trigger(m_form.get(), "actnFileBatchPdf"));
        QCOMPARE(m_prompter->messageTexts().last(),
                 QStringLiteral("导出 5 份，跳过 0 份（文件已存在），失败 0 份。"));
        QVERIFY(QFileInfo(kept).size() > 1000);
        // Exactly five files, hidden ones included, proves that the replacement left no temporary
        // files behind.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 5);
    }

    // A report graded by the 2016 method gets its calculation pages after the form in the
    // batch PDF; the others keep their two pages.
    void batchPdfPrintsTheGradingSheet()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("poppler-utils is not installed");
        using namespace grading2016;
        // The assessment has 10 foundation members, 10 walls on layer 1 and one listed member, a
        // wall on that layer with a through crack.
        Assessment a;
        a.foundationTotal = 10;
        KindTotals walls{};
        walls[Wall] = 10;
        a.totals.insert(1, walls);
        ListedMember m;
        m.layer = 1;
        m.position = QStringLiteral("A-1");
        m.state = QStringLiteral("墙体贯通裂缝");
        a.members << m;
        {
            const sql::Connection c =
                reportdb::openConnection(m_child->databasePath(), QStringLiteral("grading"));
            // C1's rowid keys the grading record.
            QSqlQuery q = sql::exec(
                c.database(), QStringLiteral("select rowid from ProjectTab where FileNo = 'C1'"));
            QVERIFY(q.next());
            // The save runs in a transaction that is committed before the export opens the file.
            sql::Transaction t(c.database());
            reportgrading::save(c.database(), q.value(0).toLongLong(),
                                {reportgrading::Method2016, QStringLiteral("C"), toJson(a)},
                                std::nullopt);
            t.commit();
        }
        // The report list is read straight from the file, and the batch export is called without
        // the GUI.
        ReportFile source(m_child->databasePath());
        Dataset &reports = source.reports();
        reports.open();
        const QVector<batch::PlannedFile> files = batch::plannedFiles(reports);
        const QString folder = m_dir.filePath(QStringLiteral("graded"));
        QVERIFY(QDir().mkpath(folder));
        const batch::Summary summary =
            batch::exportPdfs(ReportPlace::file(m_child->databasePath()), files, folder, true, {});
        // No failures are allowed; each file is then checked for its page count.
        QCOMPARE(summary.failures, QStringList());
        for (const batch::PlannedFile &f : files) {
            const QString file = QDir(folder).filePath(f.fileName);
            // Only C1 gains a third page, the calculation sheet; the others keep two pages.
            const bool graded = f.fileName.startsWith(QStringLiteral("C1 "));
            QVERIFY2(run(QStringLiteral("pdfinfo"), {file})
                         .contains(QRegularExpression(graded ? QStringLiteral("Pages:\\s+3\\n")
                                                             : QStringLiteral("Pages:\\s+2\\n"))),
                     qPrintable(f.fileName));
        }
        // Extracts page 3 of C1 onward, which is the grading sheet.
        QString sheet =
            run(QStringLiteral("pdftotext"),
                {QStringLiteral("-f"), QStringLiteral("3"),
                 QDir(folder).filePath(QStringLiteral("C1 上城区2号.pdf")), QStringLiteral("-")});
        // All whitespace is stripped because pdftotext breaks Chinese lines with spaces and
        // newlines. The expected texts are written without any.
        sheet.remove(QRegularExpression(QStringLiteral("\\s")));
        // The grade text checked on the sheet is B级（基本安全）, while the record above was saved with
        // the string "C".
        for (const QString &expected :
             {QStringLiteral("房屋危险性鉴定计算表"), QStringLiteral("第3页共3页"),
              QStringLiteral("墙体贯通裂缝"), QStringLiteral("B级（基本安全）")})
            QVERIFY2(sheet.contains(expected), qPrintable(expected + QLatin1Char('\n') + sheet));
    }

    // A report with photos gets the appendix after its form in the batch PDF, a damaged photo a
    // cell saying so; a report without photos keeps its two pages.
    void batchPdfPrintsThePhotos()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("poppler-utils is not installed");
        {
            const sql::Connection c =
                reportdb::openConnection(m_child->databasePath(), QStringLiteral("photos"));
            QSqlQuery q = sql::exec(
                c.database(), QStringLiteral("select rowid from ProjectTab where FileNo = 'C1'"));
            QVERIFY(q.next());
            reportphotos::Photos photos;
            // Three photos. The third one's image bytes are not a JPEG, while all three thumbnails
            // are valid.
            for (int i = 0; i < 3; ++i) {
                reportphotos::Photo p;
                p.caption = QStringLiteral("东墙裂缝%1").arg(i + 1);
                p.image = i == 2 ? QByteArray("damaged") : samplePhotoJpeg(QSize(320, 240), i);
                p.thumbnail = samplePhotoJpeg(QSize(32, 24), i);
                p.size = QSize(320, 240);
                p.takenAt = QDateTime(QDate(2026, 5, 3), QTime(10, 0));
                photos << p;
            }
            sql::Transaction t(c.database());
            // The photos are saved for C1 inside a committed transaction, like the grading record
            // in the test before.
            reportphotos::save(c.database(), q.value(0).toLongLong(), photos, {});
            t.commit();
        }
        ReportFile source(m_child->databasePath());
        Dataset &reports = source.reports();
        reports.open();
        const QVector<batch::PlannedFile> files = batch::plannedFiles(reports);
        const QString folder = m_dir.filePath(QStringLiteral("photos"));
        QVERIFY(QDir().mkpath(folder));
        const batch::Summary summary =
            batch::exportPdfs(ReportPlace::file(m_child->databasePath()), files, folder, true, {});
        QCOMPARE(summary.failures, QStringList());
        for (const batch::PlannedFile &f : files) {
            const QString file = QDir(folder).filePath(f.fileName);
            const bool withPhotos = f.fileName.startsWith(QStringLiteral("C1 "));
            // C1 gets four pages, the two form pages and two photo pages; every other report keeps
            // two.
            QVERIFY2(
                run(QStringLiteral("pdfinfo"), {file})
                    .contains(QRegularExpression(withPhotos ? QStringLiteral("Pages:\\s+4\\n")
                                                            : QStringLiteral("Pages:\\s+2\\n"))),
                qPrintable(f.fileName));
        }
        const QString c1 = QDir(folder).filePath(QStringLiteral("C1 上城区2号.pdf"));
        // Extracts one page of C1's PDF with all whitespace removed, for the same reason as in the
        // grading test.
        const auto pageText = [&c1](int page) {
            QString text = run(QStringLiteral("pdftotext"),
                               {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                QString::number(page), c1, QStringLiteral("-")});
            return text.remove(QRegularExpression(QStringLiteral("\\s")));
        };
        // Page 3 holds the appendix heading and photos 1 and 2 with their shared taken date.
        const QString third = pageText(3);
        for (const QString &expected :
             {QStringLiteral("附：现场照片"), QStringLiteral("第3页共4页"),
              QStringLiteral("照片1东墙裂缝1"), QStringLiteral("照片2东墙裂缝2"),
              QStringLiteral("拍摄日期：2026年5月3日")})
            QVERIFY2(third.contains(expected), qPrintable(expected + QLatin1Char('\n') + third));
        // Page 4 holds photo 3, with a note in place of the unreadable image.
        const QString fourth = pageText(4);
        for (const QString &expected :
             {QStringLiteral("第4页共4页"), QStringLiteral("照片3东墙裂缝3"),
              QStringLiteral("（照片无法读取）")})
            QVERIFY2(fourth.contains(expected), qPrintable(expected + QLatin1Char('\n') + fourth));
        // pdfimages lists a JPEG image, so the photos are embedded as JPEG.
        QVERIFY(run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), c1})
                    .contains(QStringLiteral("jpeg")));
    }

    void batchPdfStopsAndTellsFailures()
    {
        ReportFile source(m_child->databasePath());
        Dataset &reports = source.reports();
        reports.open();
        // The plan is taken before the 40 extra rows are inserted, so it holds only the four
        // original reports: three exported plus one failure below.
        const QVector<batch::PlannedFile> files = batch::plannedFiles(reports);
        {
            const sql::Connection c =
                reportdb::openConnection(m_child->databasePath(), QStringLiteral("more"));
            for (int i = 1; i <= 40; ++i)
                sql::exec(c.database(),
                          QStringLiteral("insert into ProjectTab (FileNo, Address) values "
                                         "('S%1', '停止路%1号')")
                              .arg(i));
        }
        const QString folder = m_dir.filePath(QStringLiteral("stopped"));
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        // A callback that returns false at once stops before any file: nothing is exported and
        // nothing, hidden or not, is left in the folder.
        const batch::Summary none =
            batch::exportPdfs(ReportPlace::file(m_child->databasePath()), files, folder, false,
                              [](int, int) { return false; });
        QVERIFY(none.stopped);
        QCOMPARE(none.exported, 0);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 0);
        // Stopped while files are drawn on other threads: those are finished, whole; no other
        // file is begun and nothing half written is left.
        const batch::Summary stopped =
            batch::exportPdfs(ReportPlace::file(m_child->databasePath()), files, folder, false,
                              [](int done, int) { return done < 1; });
        QVERIFY(stopped.exported >= 1);
        QVERIFY(stopped.stopped || stopped.exported == int(files.size()));
        const QStringList written = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        // Every written file is counted in the summary and is a whole two-page PDF.
        QCOMPARE(written.size(), stopped.exported);
        for (const QString &name : written)
            QVERIFY2(run(QStringLiteral("pdfinfo"), {QDir(folder).filePath(name)})
                         .contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n"))),
                     qPrintable(name));
        // The files are removed so that the failure run below starts from an empty folder.
        for (const QString &name : written)
            QVERIFY(QFile::remove(QDir(folder).filePath(name)));

        // A file that cannot be written is told with its reason; the others are written.
        QVERIFY(QDir(folder).mkdir(files.at(2).fileName)); // a folder where the file should go
        const batch::Summary summary =
            batch::exportPdfs(ReportPlace::file(m_child->databasePath()), files, folder, true, {});
        QCOMPARE(summary.exported, 3);
        QCOMPARE(summary.failures.size(), 1);
        // The failure line starts with the file name and a full-width colon, followed by the
        // reason.
        QVERIFY2(summary.failures.first().startsWith(files.at(2).fileName + QStringLiteral("：")),
                 qPrintable(summary.failures.first()));
        QVERIFY(batch::summaryText(summary).contains(QStringLiteral("失败 1 份")));
    }

    // The register: one line a report, page numbers, the totals on the last page.
    void registerOfTheYear()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("poppler-utils is not installed");
        // Opens the register for the four reports, which fit on a single page, so the next-page
        // button is disabled.
        QVERIFY(gui::trigger(m_form.get(), "actnRecordRegister"));
        auto *window = m_form->findChild<RegisterWindow *>();
        QVERIFY(window);
        QCOMPARE(window->pageCount(), 1);
        QCOMPARE(window->pageNumber->text(), QStringLiteral("第 1 页　共 1 页"));
        QVERIFY(!window->nextButton->isEnabled());
        const QString file = m_dir.filePath(QStringLiteral("登记簿.pdf"));
        QFile::remove(file);
        m_prompter->fileAnswers.enqueue(file);
        QTest::mouseClick(window->exportPdfButton, Qt::LeftButton);
        QCOMPARE(m_prompter->messageTexts(), QStringList());
        // The whole PDF is extracted in layout mode.
        const QString text = run(QStringLiteral("pdftotext"),
                                 {QStringLiteral("-layout"), file, QStringLiteral("-")});
        // The expected texts include C1's line, N1's ungraded mark, the area total 100 + 250.5 +
        // 80 = 430.50 and the page label.
        for (const QString &expected :
             {QStringLiteral("鉴定报告登记簿"), QStringLiteral("year2024"),
              QStringLiteral("房屋地址"), QStringLiteral("C1"), QStringLiteral("上城区2号"),
              QStringLiteral("2024-05-03"), QStringLiteral("C级"), QStringLiteral("未评定"),
              QStringLiteral("430.50"), QStringLiteral("第1页")})
            // The text comes out without the blanks between Chinese characters.
            QVERIFY2(QString(text).remove(QLatin1Char(' ')).contains(expected),
                     qPrintable(expected + QStringLiteral("\n") + text));

        // The print goes to the fake printer as a single one-page document.
        m_prompter->printAnswers.enqueue([](Prompter::PrintRequest &r) { r.outputFile.clear(); });
        QTest::mouseClick(window->printButton, Qt::LeftButton);
        QCOMPARE(m_prompter->messageTexts(), QStringList());
        auto &device = static_cast<RecordingPrintDevice &>(appPrinter().device());
        QCOMPARE(device.documents.size(), 1);
        QCOMPARE(device.documents.first().pages.size(), 1);
    }

    // The register has one pagination: the page of the printer (or the PDF) it goes to, shown
    // in the window as it comes out on paper.
    void registerPaginatesForItsDevice()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
            QSKIP("poppler-utils is not installed");
        // The printers are installed again here so that this test gets the list object and can set
        // its offset.
        FakePrinterList *printers =
            installFakePrinters({QStringLiteral("办公室打印机"), QStringLiteral("PDF文件")});
        // The 400 by 700 offset shrinks the printable area, so the office printer fits fewer lines
        // per page than the PDF page does.
        printers->offset = QPoint(400, 700); // wide unprintable margins
        QVector<stats::RegisterLine> lines;
        // 400 lines with zero-padded numbers from HJ2024-001 to HJ2024-400 run over many pages.
        for (int i = 1; i <= 400; ++i)
            lines.append({QStringLiteral("HJ2024-%1").arg(i, 3, 10, QLatin1Char('0')),
                          QStringLiteral("委托人"), QStringLiteral("地址%1").arg(i),
                          QDate(2024, 1, 1), QStringLiteral("A级"), 10});
        auto *window = new RegisterWindow(lines, QStringLiteral("year2024"), m_form.get());
        window->show();
        // The window defaults to the first installed printer, and its page count follows that
        // printer's page.
        QCOMPARE(window->printerChoice->currentText(), QStringLiteral("办公室打印机"));
        const int office = window->pageCount();
        QCOMPARE(window->pageNumber->text(), QStringLiteral("第 1 页　共 %1 页").arg(office));

        m_prompter->printAnswers.enqueue([](Prompter::PrintRequest &r) { r.outputFile.clear(); });
        QTest::mouseClick(window->printButton, Qt::LeftButton);
        QCOMPARE(m_prompter->messageTexts(), QStringList());
        auto &device = static_cast<RecordingPrintDevice &>(appPrinter().device());
        QCOMPARE(device.documents.size(), 1);
        // The printed document has exactly as many pages as the window showed.
        QCOMPARE(int(device.documents.first().pages.size()), office);

        const QString file = m_dir.filePath(QStringLiteral("分页.pdf"));
        QFile::remove(file);
        m_prompter->fileAnswers.enqueue(file);
        QTest::mouseClick(window->exportPdfButton, Qt::LeftButton);
        QCOMPARE(m_prompter->messageTexts(), QStringList());
        // Exporting a PDF switches the window to the PDF printer and repaginates it. The page
        // count must change and must match the written file.
        QCOMPARE(window->printerChoice->currentText(), pdfPrinterDisplayName());
        const int pdf = window->pageCount();
        QVERIFY(pdf != office);
        QCOMPARE(window->pageNumber->text(), QStringLiteral("第 1 页　共 %1 页").arg(pdf));
        QVERIFY2(run(QStringLiteral("pdfinfo"), {file})
                     .contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(pdf))),
                 qPrintable(run(QStringLiteral("pdfinfo"), {file})));
        window->close();
    }

    // Both windows are resized and maximised like any window and open again at the size they
    // were closed at; the register shows its whole page, or a click shows it at its natural size.
    void windowsKeepTheirSizeAndTheRegisterZooms()
    {
        // The same checks run on the statistics window and on the register window in turn.
        for (const char *command : {"actnRecordStatistics", "actnRecordRegister"}) {
            QVERIFY(gui::trigger(m_form.get(), command));
            // Looks for a statistics window first. In the second round the first window was
            // already deleted, so the lookup falls through to the register.
            QDialog *window = m_form->findChild<StatisticsWindow *>();
            if (!window) window = m_form->findChild<RegisterWindow *>();
            QVERIFY(window);
            QCOMPARE(window->windowType(), Qt::Window);
            QVERIFY(window->windowFlags() & Qt::WindowMaximizeButtonHint);
            QVERIFY(QTest::qWaitForWindowExposed(window));
            window->resize(1111, 666);
            // Lets the resize take effect so that the page image is fitted to the new viewport.
            QCoreApplication::processEvents();
            if (auto *sheet = qobject_cast<RegisterWindow *>(window)) {
                const QSize whole = sheet->pageImage->pixmap().size();
                QVERIFY2(whole.height() <= sheet->pageScroll->viewport()->height(),
                         qPrintable(QStringLiteral("%1 in %2")
                                        .arg(whole.height())
                                        .arg(sheet->pageScroll->viewport()->height())));
                // A click toggles the zoom button and shows the page at its natural size, which is
                // taller than the viewport.
                QTest::mouseClick(sheet->pageImage, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
                QVERIFY(sheet->zoomButton->isChecked());
                const QSize natural = sheet->pageImage->pixmap().size();
                QVERIFY(natural.height() > sheet->pageScroll->viewport()->height());
                // A4 at the screen's pixels an inch.
                QVERIFY(qAbs(natural.height() - 297 / 25.4 * sheet->pageImage->logicalDpiY()) <
                        0.05 * natural.height());
                // A second click returns the image to the fitted size.
                QTest::mouseClick(sheet->pageImage, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
                QCOMPARE(sheet->pageImage->pixmap().size(), whole);
            }
            const QPointer<QDialog> closed(window);
            window->close();
            // Flushing deferred deletes lets the QPointer prove that closing actually deleted the
            // window.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(!closed);
            QVERIFY(gui::trigger(m_form.get(), command));
            QDialog *again = m_form->findChild<StatisticsWindow *>();
            if (!again) again = m_form->findChild<RegisterWindow *>();
            QVERIFY(again);
            // Reopened, the window has the size it was closed at.
            QCOMPARE(again->size(), QSize(1111, 666));
            again->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Hundreds of appraisers: the window shows the first groups and one line and bar for the
    // rest (the workbook keeps them all); the table still adds up to every report.
    void manyGroupsShowTheFirstAndTheRest()
    {
        {
            const sql::Connection c =
                reportdb::openConnection(m_child->databasePath(), QStringLiteral("many"));
            // The recursive CTE adds 300 reports, M1 to M300, each with its own appraiser and all
            // dated March 1. That makes 304 reports in 302 appraiser groups.
            sql::exec(c.database(),
                      QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 "
                                     "from n where i < 300) insert into ProjectTab (FileNo, "
                                     "Appraiser, ApprDate) select 'M' || i, '鉴定人' || i, "
                                     "'2024-03-01 00:00:00' from n"));
        }
        StatisticsWindow *window = openStatistics();
        QVERIFY(window);
        window->groupingChoice->setCurrentIndex(int(stats::Grouping::Appraiser));
        QCOMPARE(window->grouping(), stats::Grouping::Appraiser);
        const QStringList lines = tableLines(window->figuresTable);
        // 49 named groups, the "其余" line at index 49, and the total line make 51.
        QCOMPARE(lines.size(), 51); // fifty groups and the total
        QVERIFY2(lines.at(49).startsWith(QStringLiteral("其余 ")), qPrintable(lines.at(49)));
        qint64 sum = 0;
        for (int r = 0; r < 50; ++r)
            sum += window->figuresTable->item(r, 1)->text().toLongLong();
        // The first 50 rows include the rest line, so their counts add up to all 304 reports.
        QCOMPARE(sum, qint64(304));
        const auto *x = qobject_cast<QBarCategoryAxis *>(
            window->barChart->chart()->axes(Qt::Horizontal).value(0));
        QVERIFY(x);
        // The bar chart shows 20 categories, the last of them the rest.
        QCOMPARE(x->count(), 20);
        QVERIFY(x->at(19).startsWith(QStringLiteral("其余 ")));
        QVERIFY(!x->truncateLabels()); // names are set aslant, never cut

        // On paper: the same first groups and the rest in one bar, every name whole.
        RecordingCanvas page;
        // The size is A4 at 600 dpi, 8.27 × 600 ≈ 4961 by 11.69 × 600 ≈ 7016 pixels. The Month and
        // Appraiser pages are drawn on one canvas, so their operations add up.
        drawStatisticsPage(page, 600, 600, QSize(4961, 7016), *window->figures(),
                           stats::Grouping::Month, QStringLiteral("year2024"),
                           QStringLiteral("全部日期"));
        drawStatisticsPage(page, 600, 600, QSize(4961, 7016), *window->figures(),
                           stats::Grouping::Appraiser, QStringLiteral("year2024"),
                           QStringLiteral("全部日期"));
        QStringList names;
        for (const RecordingCanvas::Op &op : page.ops) {
            if (op.kind != RecordingCanvas::Kind::ClippedText) continue;
            names << op.text;
            // Each clipped text must fit inside its rectangle, except the title line starting with
            // the file name.
            QVERIFY2(op.from.x() + RecordingCanvas::widthOf(op.text, op.font.pixelSize) <=
                             op.rect.right() + 1 ||
                         op.text.startsWith(QStringLiteral("year2024")),
                     qPrintable(op.text));
        }
        // The month label may be drawn whole or split over two lines.
        QVERIFY(
            names.contains(QStringLiteral("2024年02月")) ||
            (names.contains(QStringLiteral("2024年")) && names.contains(QStringLiteral("02月"))));
    }

    // The grades in the charts run from a calm colour to the strongest warning, D's.
    void gradeColoursRunFromCalmToAlarming()
    {
        StatisticsWindow *window = openStatistics();
        QVERIFY(window);
        const QColor a = gradeColour(QStringLiteral("A级"));
        const QColor d = gradeColour(QStringLiteral("D级"));
        // A is greener than it is red, while D is strongly red with little green or blue.
        QVERIFY(a.green() > a.red());
        QVERIFY(d.red() > 150 && d.green() < 60 && d.blue() < 60);
        QStringList seen;
        for (const char *g : {"A级", "B级", "C级", "D级", "未评定", "计算表有误"})
            seen << gradeColour(QString::fromUtf8(g)).name();
        seen.removeDuplicates();
        // All six grade and status labels get distinct colours.
        QCOMPARE(seen.size(), 6);
        // Warmer step by step: the red share grows from A to D.
        double last = -1;
        for (const char *g : {"A级", "B级", "C级", "D级"}) {
            const QColor c = gradeColour(QString::fromUtf8(g));
            // The red share of each colour must rise from A to D.
            const double redShare = double(c.red()) / (c.red() + c.green() + c.blue());
            QVERIFY2(redShare > last, g);
            last = redShare;
        }
        // The bars and the slices wear them.
        const QList<QAbstractSeries *> series = window->barChart->chart()->series();
        // The bar chart holds a single series, whose D set has to wear D's colour.
        QCOMPARE(series.size(), 1);
        const auto *bars = qobject_cast<QAbstractBarSeries *>(series.first());
        QVERIFY(bars);
        QStringList barColours;
        for (QBarSet *set : bars->barSets())
            if (set->label() == QStringLiteral("D级")) barColours << set->color().name();
        QCOMPARE(barColours, QStringList{d.name()});
        const auto *pie = qobject_cast<QPieSeries *>(window->pieChart->chart()->series().value(0));
        QVERIFY(pie);
        bool dSlice = false;
        for (QPieSlice *slice : pie->slices())
            if (slice->label().startsWith(QStringLiteral("D级"))) dSlice = slice->color() == d;
        QVERIFY(dSlice);
    }

    // The register's grade column holds its longest grade whole.
    void registerGradeFitsItsColumn()
    {
        // A single line whose grade is the can't-grade text, the longest one the column has to
        // hold.
        const QVector<stats::RegisterLine> lines{{QStringLiteral("HJ2024-001"),
                                                  QStringLiteral("委托人"), QStringLiteral("地址"),
                                                  QDate(2024, 1, 1), stats::CannotGrade, 10}};
        RecordingCanvas canvas;
        reportregister::drawPage(canvas, 600, 600, QSize(4961, 7016), lines, 1,
                                 QStringLiteral("year2024"));
        int checked = 0;
        for (const RecordingCanvas::Op &op : canvas.ops) {
            if (op.kind != RecordingCanvas::Kind::ClippedText) continue;
            // Only the grade text and its column heading are checked, so exactly two operations
            // must match.
            if (op.text != stats::CannotGrade && op.text != QStringLiteral("危险等级")) continue;
            ++checked;
            QVERIFY2(op.from.x() + RecordingCanvas::widthOf(op.text, op.font.pixelSize) <=
                         op.rect.right() + 1,
                     qPrintable(op.text));
        }
        QCOMPARE(checked, 2);
    }

    void registerRunsOverPages()
    {
        QVector<stats::RegisterLine> lines;
        for (int i = 1; i <= 70; ++i)
            lines.append({QStringLiteral("R%1").arg(i), QStringLiteral("委托人"),
                          QStringLiteral("地址%1").arg(i), QDate(2024, 1, 1), QStringLiteral("A级"),
                          10});
        const QSize a4(4961, 7016); // 600 dpi
        // At 600 dpi on A4, the lines per page must fall between 20 and 40.
        const int perPage = reportregister::linesPerPage(600, a4);
        QVERIFY(perPage > 20 && perPage < 40);
        const int pages = reportregister::pageCount(lines.size(), perPage);
        // Integer ceiling: with 30 lines per page, (70 + 29) / 30 = 3 pages.
        QCOMPARE(pages, (70 + perPage - 1) / perPage);
        QStringList seen;
        for (int n = 1; n <= pages; ++n) {
            RecordingCanvas canvas;
            reportregister::drawPage(canvas, 600, 600, a4, lines, n, QStringLiteral("2024"));
            QStringList texts;
            for (const RecordingCanvas::Op &op : canvas.ops)
                texts << op.text;
            // The total line appears only on the last page, and the headings appear on every page.
            QCOMPARE(texts.contains(QStringLiteral("合计")), n == pages);
            QVERIFY(texts.contains(QStringLiteral("第 %1 页　共 %2 页").arg(n).arg(pages)));
            QVERIFY(texts.contains(QStringLiteral("编号"))); // the headings on every page
            // Only the report numbers start with R, so collecting those shows each of the 70
            // reports once, in order.
            for (const QString &t : texts)
                if (t.startsWith(QLatin1Char('R'))) seen << t;
        }
        QCOMPARE(seen.size(), 70); // every report once
        QCOMPARE(seen.first(), QStringLiteral("R1"));
        QCOMPARE(seen.last(), QStringLiteral("R70"));
    }
};

// QTEST_MAIN creates the application and runs every private slot in order, calling init before and
// cleanup after each test. The moc include builds the Q_OBJECT class declared in this .cpp file.
QTEST_MAIN(TestStatisticsWindow)
#include "tst_statisticswindow.moc"
