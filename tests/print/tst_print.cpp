/*
 * Tests printing, page setup and PDF export of the report against fake printers, a recording print
 * device and a scripted prompter that answers every dialog and records every message. Each test
 * starts from `init`, which gives it a fresh temporary app folder, reset process state, two fake
 * printers (the first is the default) and a report fed from the fixed sample entries. Tests drive
 * the top-level commands (`FilePrint`, `PrintCurrentPage`, `PrintAllPages`, `ExportPdf`,
 * `InitPrinter`), then check the recorded documents, the device mode and the prompter's calls. The
 * PDF tests run the poppler tools as separate processes and skip when they are not installed.
 */
#include "AppState.h"
#include "DrawSetup.h"
#include "Fonts.h"
#include "PageFiles.h"
#include "PageSettings.h"
#include "PdfText.h"
#include "Print.h"
#include "PrintFakes.h"
#include "PrinterSetup.h"
#include "ProcessState.h"
#include "SamplePhotos.h"
#include "SampleReport.h"
#include "ScriptedPrompter.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

using Op = RecordingCanvas::Op;
using Kind = RecordingCanvas::Kind;
using Document = RecordingPrintDevice::Document;

namespace {

// Lists `pageKind` of each recorded page of a document in order; a page with no ops yields 0, as
// the "from after to" row of `selectedPages` expects.
QList<int> kinds(const Document &d)
{
    QList<int> out;
    for (const QList<Op> &page : d.pages)
        out << pageKind(page);
    return out;
}

// Converts millimetres to device units as `RoundUp(dpi * mm * MMToInch)`, rounding up so the
// result can be compared exactly with what the code under test draws. For the "no offset" row of
// `shiftMovesThePage`, `units(14 + 19)` asks for 33 mm at 600 dpi.
int units(double mm, int dpi = 600)
{
    return RoundUp(dpi * mm * MMToInch);
}

// The topmost line of a page, in logical units.
int topLine(const QList<Op> &page)
{
    // Starts at `INT_MAX`, so a page with no `Line` op returns `INT_MAX` and any comparison with a
    // real position fails.
    int top = INT_MAX;
    for (const Op &op : page) {
        // Takes the smaller y of both ends, so a line drawn upward counts as well as one drawn
        // downward.
        if (op.kind == Kind::Line) top = qMin(top, qMin(op.from.y(), op.to.y()));
    }
    return top;
}

QString run(const QString &program, const QStringList &args)
{
    // Runs a helper tool synchronously and returns only its standard output; standard error is not
    // read.
    QProcess p;
    p.start(program, args);
    // After 60 seconds the tool is given up on and an empty string is returned, so the `contains`
    // checks that follow fail instead of the test hanging.
    if (!p.waitForFinished(60000)) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The image dictionaries of a PDF: width, height and filter of each.
struct PdfImage
{
    // A key missing from the dictionary leaves its capture empty, and `toInt` of an empty string
    // gives 0.
    int width = 0;
    int height = 0;
    QString filter;
};
// Finds image dictionaries by text search instead of parsing the PDF, which is enough for the
// files written by `ExportPdf`.
QList<PdfImage> pdfImages(const QByteArray &pdf)
{
    QList<PdfImage> out;
    // Matches only dictionaries with no nested `<<` or `>>` inside them that declare `/Subtype
    // /Image`; the size and filter keys are then looked up inside the captured text.
    static const QRegularExpression dict(QStringLiteral("<<([^<>]*/Subtype\\s*/Image[^<>]*)>>"));
    static const QRegularExpression width(QStringLiteral("/Width\\s+(\\d+)"));
    static const QRegularExpression height(QStringLiteral("/Height\\s+(\\d+)"));
    static const QRegularExpression filter(QStringLiteral("/Filter\\s*/(\\w+)"));
    // Latin-1 maps each byte to one character, so binary stream data cannot fail to decode and the
    // regular expressions still see the dictionary keys as plain ASCII.
    const QString text = QString::fromLatin1(pdf);
    for (auto it = dict.globalMatch(text); it.hasNext();) {
        const QString d = it.next().captured(1);
        out << PdfImage{width.match(d).captured(1).toInt(), height.match(d).captured(1).toInt(),
                        filter.match(d).captured(1)};
    }
    return out;
}

} // namespace

// The test fixture. The members are rebuilt in `init` and released in `cleanup` for every test
// function, so no test sees another's dialogs, page files or printers.
class TestPrint : public QObject
{
    Q_OBJECT

private:
    // Temporary folder used as the application folder and as the target of every saved PDF;
    // deleting it removes all files a test wrote.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Answers print and save dialogs from queues the test fills beforehand, and records every call
    // with its kind, icon and text. A save dialog with no queued answer is treated as cancelled,
    // as `pdfPrinterAsksWhereToSave` relies on.
    std::unique_ptr<ScriptedPrompter> m_prompter;
    std::unique_ptr<FixedReportSource> m_source;
    // Not owned here: it is returned by `installFakePrinters`, and the tests use it to set a
    // printer offset or remove a printer.
    FakePrinterList *m_printers = nullptr;
    // Value member; `init` assigns a fresh `FakeReport` and only then points it at the new source,
    // so each test starts with unmodified page settings and address text.
    FakeReport m_report;

    RecordingPrintDevice &device()
    {
        // Uses `static_cast`, so the tests rely on the app printer's device being the
        // `RecordingPrintDevice`; its recorded documents, mode, offset and refusal flag are what
        // the tests read and set.
        return static_cast<RecordingPrintDevice &>(appPrinter().device());
    }

    // The print dialog answered: all pages or a range, copies, and which printer.
    void answerDialog(bool all, int from, int to, int copies, const QString &printer = QString())
    {
        // The lambda captures by value, so the answer keeps its values after `answerDialog`
        // returns and is applied only when the code under test opens the print dialog. One queued
        // answer serves one dialog.
        m_prompter->printAnswers.enqueue([=](Prompter::PrintRequest &r) {
            r.allPages = all;
            r.fromPage = from;
            r.toPage = to;
            r.copies = copies;
            // Clears the output file so the job goes to the chosen printer and not to a file.
            r.outputFile.clear();
            // An empty printer name leaves the printer that the dialog proposed.
            if (!printer.isEmpty()) r.printer = printer;
        });
    }

private slots:
    void initTestCase()
    {
        // Font substitutions and test-mode standard paths are process-wide, so they are set once
        // here and not per test. Test mode keeps the default save folders and settings away from
        // the user's real ones.
        installFontSubstitutions();
        QStandardPaths::setTestModeEnabled(true);
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // The process state is reset before the app folder is set, so the reset cannot undo the
        // new folder path.
        resetProcessState();
        appState().appDir = m_dir->path();
        m_prompter = std::make_unique<ScriptedPrompter>();
        m_source = std::make_unique<FixedReportSource>(sampleReportEntries());
        // Replaces the printer list of the app printer with two fake printers. The first is the
        // default, as `selectedPages` checks through the printer name the dialog shows.
        m_printers =
            installFakePrinters({QStringLiteral("办公室打印机"), QStringLiteral("PDF文件")});
        m_report = FakeReport();
        m_report.source = m_source.get();
    }

    void cleanup()
    {
        // Detaches the fake printer list from the app printer before the objects a test used are
        // released; `init` installs a new list for the next test.
        appPrinter().setPrinterList(nullptr);
        m_prompter.reset();
        m_source.reset();
        m_dir.reset();
    }

    // Rows: the paper style and size in mm with the orientation flag, then the device mode
    // `InitPrinter` must produce, then the size `MeasurePrinterPage` must report. Orientation 0
    // becomes device orientation 1 and 1 becomes 2. Custom rows expect paper size 256 and width
    // and length in tenths of a millimetre (150 × 200 mm gives 1500 × 2000). The landscape custom
    // row keeps 1500 × 2000, because the turn is carried by the orientation. The lowercase "b5" is
    // not recognised as B5 and is set up as a custom size.
    void initPrinterPaper_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<int>("paper");
        QTest::addColumn<int>("orient");
        QTest::addColumn<int>("paperWidth");
        QTest::addColumn<int>("paperLength");
        QTest::addColumn<QSize>("measured");
        // Standard papers leave the custom size (1111 x 2222) as it was.
        QTest::newRow("A4 portrait")
            << "A4" << 210 << 297 << 0 << 9 << 1 << 1111 << 2222 << QSize(210, 297);
        QTest::newRow("A4 landscape")
            << "A4" << 297 << 210 << 1 << 9 << 2 << 1111 << 2222 << QSize(297, 210);
        QTest::newRow("B5 landscape")
            << "B5" << 257 << 182 << 1 << 13 << 2 << 1111 << 2222 << QSize(257, 182);
        QTest::newRow("b5 is custom")
            << "b5" << 182 << 257 << 0 << 256 << 1 << 1820 << 2570 << QSize(182, 257);
        QTest::newRow("custom portrait")
            << "自定义纸张" << 150 << 200 << 0 << 256 << 1 << 1500 << 2000 << QSize(150, 200);
        QTest::newRow("custom landscape")
            << "自定义纸张" << 200 << 150 << 1 << 256 << 2 << 1500 << 2000 << QSize(200, 150);
    }
    // Checks three things in order: `InitPrinter` sets the device mode, `PreparePrintGeometry`
    // copies the page and margins from the settings without touching the device, and a later
    // measurement reflects the new paper.
    void initPrinterPaper()
    {
        QFETCH(QString, style);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, orientation);
        QFETCH(int, paper);
        QFETCH(int, orient);
        QFETCH(int, paperWidth);
        QFETCH(int, paperLength);
        QFETCH(QSize, measured);
        PageSettings live;
        live.PageStyle = style;
        live.PageOrientation = orientation;
        live.PageWidth = width;
        live.PageHeight = height;
        live.LeftMargin = 11;
        live.TopMargin = 12;
        live.RightMargin = 13;
        live.BottomMargin = 14;
        // Starts from a custom 1111 × 2222 mode, so rows for standard papers can show that
        // `InitPrinter` leaves the custom width and length alone.
        DeviceMode old;
        old.paperSize = DeviceMode::UserSize;
        old.paperWidth = 1111;
        old.paperLength = 2222;
        device().mode = old;

        QVERIFY(InitPrinter(style, width, height, orientation));
        const DeviceMode mode = device().deviceMode();
        QCOMPARE(mode.paperSize, paper);
        QCOMPARE(mode.orientation, orient);
        QCOMPARE(mode.paperWidth, paperWidth);
        QCOMPARE(mode.paperLength, paperLength);
        const PrintGeometry g = PreparePrintGeometry(live).geometry;
        // Preparing the geometry must not change the device mode set just before.
        QVERIFY(device().deviceMode() == mode);
        QCOMPARE(QList<int>({g.PageWidth, g.PageHeight, g.LeftMargin, g.TopMargin, g.RightMargin,
                             g.BottomMargin}),
                 QList<int>({width, height, 11, 12, 13, 14}));

        // Later measurements see the new paper and orientation.
        int dpiX = 0, dpiY = 0, w = 0, h = 0;
        GetPrinterResolution(dpiX, dpiY);
        QVERIFY(MeasurePrinterPage(dpiX, dpiY, w, h));
        QCOMPARE(QSize(w, h), measured);
        // A successful setup asks nothing and shows no message.
        QVERIFY(m_prompter->calls.isEmpty());
    }

    // One row makes the driver refuse the mode. The others pass widths the printer cannot take,
    // 5000 mm and -5 mm, which must be caught before the driver is asked, with the size named in
    // the message.
    void initPrinterFailures_data()
    {
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("reason");
        QTest::newRow("driver refuses") << true << 150 << QStringLiteral("驱动程序拒绝了设置。");
        QTest::newRow("absurd custom width")
            << false << 5000 << QStringLiteral("纸张尺寸 5000 × 200 毫米超出打印机能接受的范围。");
        QTest::newRow("negative custom width")
            << false << -5 << QStringLiteral("纸张尺寸 -5 × 200 毫米超出打印机能接受的范围。");
    }
    void initPrinterFailures()
    {
        QFETCH(bool, refuse);
        QFETCH(int, width);
        // `refuseMode` makes the recording device reject any new mode.
        device().refuseMode = refuse;
        const DeviceMode before = device().deviceMode();
        // The custom paper is always 200 mm long here; only the width changes between rows.
        QVERIFY(!InitPrinter(QStringLiteral("自定义纸张"), width, 200, 0));
        QFETCH(QString, reason); // the message, and why on the next line
        QCOMPARE(m_prompter->messageTexts(),
                 QStringList{QStringLiteral("初始化打印机错误!\n") + reason});
        // Exactly one message is expected, so `first()` is the only call, and it must use the
        // warning icon.
        QCOMPARE(m_prompter->calls.first().icon, Prompter::Icon::Warning);
        // A failed setup leaves the device mode exactly as it was.
        QVERIFY(device().deviceMode() == before);
    }

    // Expected shifts from `PrinterShift`: 4 with no offset in portrait, 6 in landscape, and 2
    // when the device reports an offset. In landscape the x offset (100) is the one that counts,
    // so the row with y = 300 still gives 2.
    void measureAndShift_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<int>("shift");
        QTest::newRow("no offset, portrait") << 0 << QPoint(0, 0) << 4;
        QTest::newRow("no offset, landscape") << 1 << QPoint(0, 0) << 6;
        QTest::newRow("100 px at 600 dpi, portrait") << 0 << QPoint(50, 100) << 2;
        QTest::newRow("landscape takes the left offset") << 1 << QPoint(100, 300) << 2;
    }
    void measureAndShift()
    {
        QFETCH(int, orientation);
        QFETCH(QPoint, offset);
        QFETCH(int, shift);
        device().offset = offset;
        QVERIFY(InitPrinter(QStringLiteral("A4"), 210, 297, orientation));
        int dpiX = 0;
        int dpiY = 0;
        GetPrinterResolution(dpiX, dpiY);
        // The shift is asked for with the vertical resolution, even though in landscape the
        // horizontal offset decides it.
        QCOMPARE(PrinterShift(dpiY), shift);

        // 4961 x 7016 pixels at 600 dpi are 210 x 297 mm.
        QCOMPARE(device().physicalPage(), orientation == 0 ? QSize(4961, 7016) : QSize(7016, 4961));
        int w = -1, h = -1;
        // Passes 600 dpi directly instead of the values read back, so the expected millimetre
        // sizes follow only from the pixel sizes checked above.
        QVERIFY(MeasurePrinterPage(600, 600, w, h));
        QCOMPARE(QSize(w, h), orientation == 0 ? QSize(210, 297) : QSize(297, 210));

        // A resolution of 0 cannot be measured: outputs stay as they were.
        w = h = -1;
        // With a zero resolution the call fails before it writes its outputs and reports the error
        // through the prompter.
        QVERIFY(!MeasurePrinterPage(0, 0, w, h));
        QCOMPARE(QSize(w, h), QSize(-1, -1));
        QCOMPARE(m_prompter->messageTexts(),
                 QStringList{QStringLiteral("设置打印尺寸错误!\n打印机的分辨率为零。")});
    }

    void noPrinterInstalled()
    {
        // Replaces the printer list with an empty one; the pointer returned is not needed.
        installFakePrinters({});
        FilePrint(&m_report);
        PrintAllPages(m_report, 2);
        // Both commands refuse with the same message and the error icon, and print nothing.
        QCOMPARE(m_prompter->messageTexts(), QStringList({QStringLiteral("没有安装打印机!"),
                                                          QStringLiteral("没有安装打印机!")}));
        for (const auto &c : m_prompter->calls)
            QCOMPARE(c.icon, Prompter::Icon::Error);
        // Clears the recorded calls so the next check sees only what `InitPrinter` reports. There
        // the same text appears under the printer-initialisation header.
        m_prompter->clear();
        QVERIFY(!InitPrinter(QStringLiteral("A4"), 210, 297, 0));
        QCOMPARE(m_prompter->messageTexts(),
                 QStringList{QStringLiteral("初始化打印机错误!\n没有安装打印机!")});
    }

    // `printed` lists the page kinds expected in the one document, in order. Two copies of all
    // pages give 1, 2, 1, 2, so copies are made by printing each copy in turn. A range with `from`
    // after `to` gives no pages.
    void selectedPages_data()
    {
        QTest::addColumn<bool>("all");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("copies");
        QTest::addColumn<QList<int>>("printed");
        QTest::newRow("all pages, 2 copies") << true << 1 << 1 << 2 << QList<int>{1, 2, 1, 2};
        QTest::newRow("page 2, 3 copies") << false << 2 << 2 << 3 << QList<int>{2, 2, 2};
        QTest::newRow("from after to") << false << 2 << 1 << 1 << QList<int>{};
    }
    void selectedPages()
    {
        QFETCH(bool, all);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, copies);
        QFETCH(QList<int>, printed);
        answerDialog(all, from, to, copies);
        // No message is expected, and the first prompter call must be the print dialog itself.
        FilePrint(&m_report);

        QCOMPARE(m_prompter->messageTexts(), QStringList());
        const ScriptedPrompter::Call &dialog = m_prompter->calls.first();
        QCOMPARE(dialog.kind, QStringLiteral("print"));
        QVERIFY(dialog.print.pageNumbers);
        // The dialog offers page numbers 1 to 2, the report's two pages, and proposes the full
        // range.
        QCOMPARE(QList<int>({dialog.print.minPage, dialog.print.maxPage, dialog.print.fromPage,
                             dialog.print.toPage}),
                 QList<int>({1, 2, 1, 2}));
        QCOMPARE(dialog.print.printer, QStringLiteral("办公室打印机"));

        QCOMPARE(device().documents.size(), 1);
        const Document &d = device().documents.first();
        QVERIFY(d.ended);
        // The document is titled with the report's address text.
        QCOMPARE(d.title, m_report.addressText);
        if (printed.isEmpty()) { // begun and ended, nothing on it
            QCOMPARE(kinds(d), QList<int>{0});
            QVERIFY(d.pages.first().isEmpty());
        } else {
            QCOMPARE(kinds(d), printed);
        }
        // The copy count stays with the program: the document is never copied again.
        QCOMPARE(appPrinter().copies, copies);
    }

    void shiftMovesThePage_data()
    {
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<int>("top");
        // The expected top is the shifted margin in millimetres: 18 minus the shift, which is 4
        // without an offset and 2 with one, as in `measureAndShift`.
        QTest::newRow("no offset: 4 mm") << QPoint(0, 0) << 18 - 4;
        QTest::newRow("offset 100 px: 2 mm") << QPoint(100, 100) << 18 - 2;
    }
    void shiftMovesThePage()
    {
        QFETCH(QPoint, offset);
        QFETCH(int, top);
        // The offset is also set on the new list installed below, because `appPrinter()` is given
        // a fresh printer list before the job.
        m_printers->offset = offset;
        appPrinter().setPrinterList(nullptr);
        m_printers =
            installFakePrinters({QStringLiteral("办公室打印机"), QStringLiteral("PDF文件")});
        m_printers->offset = offset;
        // Pages 1 and 2 are printed; page 2 (index 1) is the form whose lines are checked.
        answerDialog(true, 1, 2, 1);
        FilePrint(&m_report);
        const Document &d = device().documents.first();
        // The form's table starts 19 mm below the (shifted) top margin; the software line sits
        // the shift lower above the sheet's edge.
        QCOMPARE(topLine(d.pages.at(1)), units(top + 19));
        const QString line = QStringLiteral("【Lumarel房屋安全鉴定管理系统】");
        // Finds the software line by its exact text and checks its bottom edge, the y position
        // plus the font's pixel size.
        for (const Op &op : d.pages.at(1)) {
            if (op.text == line)
                QVERIFY(qAbs(op.from.y() + op.font.pixelSize -
                             600 * (297 - 18 - (18 - top)) * MMToInch) <= 1);
        }
    }

    // A shift past the margin at which the printer begins is told once, by the command that
    // printed, before any document is begun: no job goes out, not even blank sheets.
    void marginRefusal_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("message");
        const QString top = QStringLiteral("打印机偏移量大于上边距，打印错误!");
        const QString left = QStringLiteral("打印机偏移量大于左边距，打印错误!");
        QTest::newRow("portrait, top margin 3, print selected")
            << 0 << "selected" << QStringLiteral("打印选择页错误!\n") + top;
        QTest::newRow("portrait, top margin 3, print current")
            << 0 << "current" << QStringLiteral("打印当前页错误!\n") + top;
        QTest::newRow("portrait, top margin 3, print all")
            << 0 << "all" << QStringLiteral("直接打印所有页错误!\n") + top;
        QTest::newRow("landscape, left margin 3, print selected")
            << 1 << "selected" << QStringLiteral("打印选择页错误!\n") + left;
        QTest::newRow("landscape, left margin 3, print current")
            << 1 << "current" << QStringLiteral("打印当前页错误!\n") + left;
        QTest::newRow("landscape, left margin 3, print all")
            << 1 << "all" << QStringLiteral("直接打印所有页错误!\n") + left;
    }
    // Top margin 3 in portrait and left margin 3 in landscape are both below the shifts 4 and 6
    // that `measureAndShift` expects without an offset, so every command must refuse.
    void marginRefusal()
    {
        QFETCH(int, orientation);
        QFETCH(QString, command);
        QFETCH(QString, message);
        PageSettings &live = m_report.row;
        live.PageOrientation = orientation;
        if (orientation == 0) {
            live.TopMargin = 3;
        } else {
            // Landscape also swaps the page to 297 × 210 mm, so the left margin is checked against
            // a landscape page.
            live.PageWidth = 297;
            live.PageHeight = 210;
            live.LeftMargin = 3;
        }
        if (command == QLatin1String("selected")) {
            answerDialog(true, 1, 2, 1);
            FilePrint(&m_report);
        } else {
            // The current-page and all-pages commands print from page files, so these are written
            // first with the same settings; the sample report gives 2 pages.
            const int pageCount = WritePageFiles(m_report.reportEntries(), live);
            QCOMPARE(pageCount, 2);
            if (command == QLatin1String("current"))
                PrintCurrentPage(m_report, 1);
            else
                PrintAllPages(m_report, pageCount);
        }
        QCOMPARE(m_prompter->messageTexts(), QStringList{message});
        // The refusal happens before any document is begun, so nothing is recorded and the printer
        // is not left busy.
        QVERIFY(device().documents.isEmpty());
        QVERIFY(!appPrinter().busy());
    }

    void previewCommands()
    {
        const int pageCount = WritePageFiles(m_report.reportEntries());
        QCOMPARE(pageCount, 2);
        // Printing the current page uses the page files as they are, without rebuilding them.
        m_source->entries().number = QStringLiteral("改过的编号");
        PrintCurrentPage(m_report, 2);
        QCOMPARE(device().documents.size(), 1);
        QCOMPARE(kinds(device().documents.at(0)), QList<int>{2});
        bool oldNumber = false;
        for (const Op &op : device().documents.at(0).pages.at(0))
            oldNumber = oldNumber || op.text == QStringLiteral("鉴字(2004)第0123号");
        QVERIFY(oldNumber);

        // Printing all pages makes one document per page.
        PrintAllPages(m_report, pageCount);
        QCOMPARE(device().documents.size(), 3);
        QCOMPARE(kinds(device().documents.at(1)), QList<int>{1});
        QCOMPARE(kinds(device().documents.at(2)), QList<int>{2});
        QVERIFY(device().documents.at(2).ended);
        QCOMPARE(m_prompter->messageTexts(), QStringList());
    }

    void busyPrinter()
    {
        WritePageFiles(m_report.reportEntries());
        // Starts a document of another job directly on the device, so the printer is busy when the
        // three commands run.
        device().beginDocument(QStringLiteral("另一个作业"), QString());
        answerDialog(true, 1, 2, 1);
        FilePrint(&m_report);
        PrintCurrentPage(m_report, 1);
        PrintAllPages(m_report, 2);
        // Each command reports the busy printer once, in the order the commands were called.
        QCOMPARE(m_prompter->messageTexts(),
                 QStringList({QStringLiteral("打印机忙,请等一会再打印!"),
                              QStringLiteral("打印机,请等一会再打印!"),
                              QStringLiteral("打印机忙,请等一会再打印!")}));
        // Only the other job's document exists; none of the three commands began one.
        QCOMPARE(device().documents.size(), 1);
        // Aborts the other job so the device is not left busy after this test.
        device().abortDocument();
    }

    void printerVanishes()
    {
        // Chosen in the dialog, gone before the job starts: a clear message, nothing printed.
        m_printers->removed << QStringLiteral("PDF文件");
        answerDialog(true, 1, 2, 1, QStringLiteral("PDF文件"));
        FilePrint(&m_report);
        const QStringList messages = m_prompter->messageTexts();
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages.first().startsWith(QStringLiteral("打印选择页错误!\n")));
        QVERIFY(messages.first().contains(QStringLiteral("“PDF文件”已不存在")));
        QVERIFY(device().documents.isEmpty());
        // After the failure the app printer falls back to the default printer.
        QCOMPARE(appPrinter().printerName(), QStringLiteral("办公室打印机"));
    }

    void pdfPrinterAsksWhereToSave()
    {
        // Selecting the PDF printer makes printing ask for a file name first.
        appPrinter().selectPrinter(QStringLiteral("PDF文件"));
        WritePageFiles(m_report.reportEntries());
        m_report.addressText = QStringLiteral("西湖区/文一西路:128号");
        // No file answer is queued, so the save dialog counts as cancelled.
        PrintCurrentPage(m_report, 1); // cancelled in the save dialog: no document, no message
        QVERIFY(device().documents.isEmpty());
        QCOMPARE(m_prompter->messageTexts(), QStringList());
        const ScriptedPrompter::Call &save = m_prompter->calls.last();
        QCOMPARE(save.kind, QStringLiteral("save"));
        // The slash and colon of the address become underscores in the proposed file name.
        QCOMPARE(save.file.fileName, QStringLiteral("西湖区_文一西路_128号.pdf"));
        // The proposed folder is not a temporary folder.
        QVERIFY(!save.file.directory.contains(QStringLiteral("Temp")));

        const QString file = m_dir->filePath(QStringLiteral("out.pdf"));
        // With a file queued the same command prints one document written to that file.
        m_prompter->fileAnswers.enqueue(file);
        PrintCurrentPage(m_report, 1);
        QCOMPARE(device().documents.size(), 1);
        QCOMPARE(device().documents.first().file, file);
    }

    // A long address is cut for the file name between characters, never inside one, and the
    // name is one the file system keeps as it is.
    void pdfNameCutsBetweenCharacters_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("name");
        // 79 ASCII letters put the character under test at the point where a name is cut. The
        // Chinese row, 90 characters cut to 80, shows where the cut falls.
        const QString a79 = QString(79, QLatin1Char('a'));
        QTest::newRow("beyond the BMP at the cut")
            << a79 + QStringLiteral("\U00020000\U00020001") << a79;
        // A letter followed by a combining accent is one character; cutting after the letter would
        // separate them, so both are dropped.
        QTest::newRow("accent at the cut") << a79 + QStringLiteral("e\u0301xyz") << a79;
        QTest::newRow("Chinese") << QStringLiteral("杭").repeated(90)
                                 << QStringLiteral("杭").repeated(80);
        // The blank falls at the cut and is dropped together with what follows, leaving no
        // trailing space.
        QTest::newRow("blank at the cut") << a79 + QStringLiteral(" bc") << a79;
    }
    void pdfNameCutsBetweenCharacters()
    {
        QFETCH(QString, address);
        QFETCH(QString, name);
        const QString cut = pdfFileNameFor(address);
        QCOMPARE(cut, name);
        // Creates the file to check that the file system keeps the name unchanged: the listing
        // must show exactly that name back.
        const QString path = m_dir->filePath(cut + QStringLiteral(".pdf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("*.pdf")}),
                 QStringList{cut + QStringLiteral(".pdf")});
    }

    void exportPdf()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("poppler-utils (pdftotext) is not installed");
        // B5 at 182 × 257 mm with 60 rows for the appraisal circumstances must still fit the
        // report on 2 pages.
        m_report.row.PageStyle = QStringLiteral("B5");
        m_report.row.PageWidth = 182;
        m_report.row.PageHeight = 257;
        m_report.row.ApprCircsRowCount = 60;
        const QString file = m_dir->filePath(QStringLiteral("报告.pdf"));
        m_prompter->fileAnswers.enqueue(file);
        ExportPdf(&m_report);
        QCOMPARE(m_prompter->messageTexts(), QStringList());
        // The save dialog is the first prompter call, and it proposes the address as the file
        // name.
        const ScriptedPrompter::Call &save = m_prompter->calls.first();
        QCOMPARE(save.file.fileName, m_report.addressText + QStringLiteral(".pdf"));
        QVERIFY(!save.file.directory.contains(QStringLiteral("Temp")));
        QVERIFY(QFile::exists(file));
        // The printer is left as it was.
        QCOMPARE(device().deviceMode().paperSize, int(DeviceMode::A4));

        const QString info = run(QStringLiteral("pdfinfo"), {file});
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n"))),
                 qPrintable(info));
        QVERIFY(info.contains(QStringLiteral("Title:           ") + m_report.addressText));
        QVERIFY2(info.contains(QStringLiteral("516 x 729 pts")), qPrintable(info)); // JIS B5
        // `-f 1 -l 1` extracts only page 1, the cover, and `-` writes the text to standard output.
        // The next call does the same for page 2, the form.
        const QString cover = run(QStringLiteral("pdftotext"),
                                  {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                   QStringLiteral("1"), file, QStringLiteral("-")});
        const QString form = run(QStringLiteral("pdftotext"),
                                 {QStringLiteral("-f"), QStringLiteral("2"), QStringLiteral("-l"),
                                  QStringLiteral("2"), file, QStringLiteral("-")});
        QVERIFY2(cover.contains(QStringLiteral("杭州市西湖区文新街道办事处")), qPrintable(cover));
        QVERIFY2(form.contains(QStringLiteral("砖混结构")), qPrintable(form));
        QVERIFY2(form.contains(QStringLiteral("压力灌浆加固")), qPrintable(form));
        // Vector text in embedded fonts, no pictures.
        const QStringList fonts =
            run(QStringLiteral("pdffonts"), {file}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The first two lines of `pdffonts` output are its header, so more than two lines means at
        // least one font.
        QVERIFY(fonts.size() > 2);
        static const QRegularExpression columns(
            QStringLiteral("\\s(yes|no)\\s+(yes|no)\\s+(yes|no)\\s+\\d+\\s+\\d+$"));
        for (const QString &line : fonts.mid(2)) {
            const auto m = columns.match(line);
            QVERIFY2(m.hasMatch() && m.captured(1) == QLatin1String("yes") &&
                         m.captured(3) == QLatin1String("yes"),
                     qPrintable(line));
        }
        // `pdfimages -list` prints two header lines; at most two newlines means no image rows.
        QVERIFY(run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), file})
                    .count(QLatin1Char('\n')) <= 2);
    }

    // Every text drawn is found in the PDF's text layer as it was drawn: digits and marks after
    // Latin letters too, which the CJK fonts shape with glyphs of their own.
    void pdfTextExtractsAsDrawn()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("poppler-utils (pdftotext) is not installed");
        ReportEntries &e = m_source->entries();
        // Mixes Latin letters with digits, punctuation, full-width marks and Greek letters, placed
        // in eight different fields of the report.
        const QStringList drawn{QStringLiteral("JD-001"),     QStringLiteral("HJ2024-001"),
                                QStringLiteral("year2024"),   QStringLiteral("B5纸A4纸"),
                                QStringLiteral("v1.5版(F4)"), QStringLiteral("No.3幢…x9"),
                                QStringLiteral("α2β3"),       QStringLiteral("1～3层／〈甲〉")};
        e.number = drawn.at(0);
        e.client = drawn.at(1);
        e.address = drawn.at(2);
        e.owner = drawn.at(3);
        e.note = drawn.at(4);
        e.appraisalPurpose = drawn.at(5);
        e.appraiser = drawn.at(6);
        e.assessor = drawn.at(7);
        const QString file = m_dir->filePath(QStringLiteral("文字.pdf"));
        m_prompter->fileAnswers.enqueue(file);
        ExportPdf(&m_report);
        QCOMPARE(m_prompter->messageTexts(), QStringList());
        QString text = run(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
        // Removes all whitespace so line breaks and spacing from the layout do not affect the
        // `contains` checks.
        text.remove(QRegularExpression(QStringLiteral("\\s")));
        for (const QString &t : drawn)
            QVERIFY2(text.contains(t), qPrintable(t + QStringLiteral(" not in: ") + text));
    }

    void pdfTextLayer()
    {
        // Radicals in the destinations become the ideographs of the same glyph; glyph numbers
        // and runs of code points stay; the length never changes.
        QByteArray pdf("stream\n/CIDInit begincmap\n2 beginbfchar\n<0003> <2F08>\n<0004> <4E00>\n"
                       "endbfchar\n3 beginbfrange\n<2F00> <2F00> <2F00>\n"
                       "<0001> <0003> [<7B2C> <2F00> <2EDA> ]\n<0010> <001A> <2F00>\nendbfrange\n"
                       "endcmap\nendstream\n<2F00>");
        const qsizetype size = pdf.size();
        // Four destinations change: the bfchar target of `<0003>`, the single-code range `<2F00>
        // <2F00>`, and two entries in the array range. The range `<0010> <001A>` maps to a run of
        // code points and stays. The `<2F00>` after `endstream` lies outside a cmap and is not
        // touched.
        QCOMPARE(fixPdfTextLayer(pdf), 4);
        // Each replacement has the same length as the original, so offsets in the file stay valid.
        QCOMPARE(pdf.size(), size);
        QVERIFY(pdf.contains("<0003> <4EBA>\n<0004> <4E00>"));
        QVERIFY(pdf.contains("<2F00> <2F00> <4E00>"));
        QVERIFY(pdf.contains("[<7B2C> <4E00> <9875> ]"));
        QVERIFY(pdf.contains("<0010> <001A> <2F00>"));
        QVERIFY(pdf.endsWith("endstream\n<2F00>"));
    }

    // A PDF with a part missing (cut short, or a chunk lost in the middle, as unchecked writes
    // to a full disk leave it) is found out; a whole one passes.
    void pdfDefects_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("whole");
        QTest::newRow("whole") << "none" << true;
        QTest::newRow("cut in half") << "cut" << false;
        QTest::newRow("last bytes missing") << "tail" << false;
        QTest::newRow("a chunk missing in the middle") << "middle" << false;
        QTest::newRow("empty") << "empty" << false;
    }
    void pdfDefects()
    {
        QFETCH(QString, damage);
        QFETCH(bool, whole);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        {
            // The writer and painter live in an inner scope. The painter, declared later, is
            // destroyed first and ends painting; then the writer is destroyed and finishes the
            // PDF, so the buffer holds a complete file when it is read below.
            QPdfWriter writer(&buffer);
            QPainter painter(&writer);
            painter.setFont(QFont(QStringLiteral("Noto Serif CJK SC"), 12));
            painter.drawText(100, 100, QStringLiteral("房屋安全鉴定报告 第一页"));
            writer.newPage();
            painter.drawText(100, 100, QStringLiteral("第二页"));
        }
        QByteArray pdf = buffer.data();
        // A file over 4 KB makes cutting it in half or removing 200 bytes from the middle take
        // away real content.
        QVERIFY(pdf.size() > 4096);
        if (damage == QLatin1String("cut"))
            pdf.truncate(pdf.size() / 2);
        else if (damage == QLatin1String("tail"))
            pdf.chop(3);
        else if (damage == QLatin1String("middle"))
            pdf.remove(pdf.size() / 2, 200);
        else if (damage == QLatin1String("empty"))
            pdf.clear();
        // `pdfDefect` returns an empty string only for a whole file.
        QCOMPARE(pdfDefect(pdf).isEmpty(), whole);
    }

    // A report graded by the 2016 method prints its calculation pages after the form: on the
    // printer, in the print dialog's page range and in the PDF.
    void gradedReportPrintsItsSheet()
    {
        GradingSheet sheet;
        sheet.groundVerdict = QStringLiteral("非危险");
        sheet.kinds = QStringList{QStringLiteral("基础构件"), QStringLiteral("中柱")};
        sheet.weights = QStringList{QStringLiteral("3.5"), QStringLiteral("3.5")};
        sheet.layers << GradingSheet::Layer{QStringLiteral("地基基础"),
                                            {QStringLiteral("10/0"), QString()},
                                            QStringLiteral("0.00"),
                                            QStringLiteral("Au")};
        sheet.grade = QStringLiteral("C级（局部危房）");
        // 120 members make the calculation sheet run over more than one page, so the check on page
        // count covers several sheet pages.
        for (int i = 0; i < 120; ++i)
            sheet.members << GradingSheet::Member{
                QStringLiteral("第1层"),           QStringLiteral("墙体"),
                QStringLiteral("A-%1").arg(i + 1), QStringLiteral("砌体"),
                QStringLiteral("5.3.3-2"),         QStringLiteral("竖向裂缝")};
        m_source->entries().gradingSheet = sheet;
        // The expected page count comes from `reportPages` with the same entries and settings;
        // more than 3 means the form is followed by at least two sheet pages.
        const int count = int(reportPages(m_source->entries(), m_report.row).size());
        QVERIFY(count > 3);

        // All pages are asked for, so the from and to values of 1 do not limit the job.
        answerDialog(true, 1, 1, 1);
        FilePrint(&m_report);
        QCOMPARE(m_prompter->messageTexts(), QStringList());
        QCOMPARE(m_prompter->calls.first().print.maxPage, count);
        const Document &d = device().documents.first();
        QCOMPARE(d.pages.size(), count);
        // Pages 1 and 2 are the usual cover and form; the pages after them are the calculation
        // sheet.
        QCOMPARE(kinds(d).mid(0, 2), QList<int>({1, 2}));
        for (int n = 3; n <= count; ++n) {
            bool numbered = false;
            for (const Op &op : d.pages.at(n - 1))
                numbered |= op.text == QStringLiteral("第 %1 页 共 %2 页").arg(n).arg(count);
            QVERIFY(numbered);
        }

        // The PDF half of the test is skipped silently when pdftotext is absent; the printer
        // checks above still count.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) return;
        const QString file = m_dir->filePath(QStringLiteral("计算表.pdf"));
        m_prompter->fileAnswers.enqueue(file);
        ExportPdf(&m_report);
        QCOMPARE(m_prompter->messageTexts(), QStringList());
        const QString info = run(QStringLiteral("pdfinfo"), {file});
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(count))),
                 qPrintable(info));
        QString page3 = run(QStringLiteral("pdftotext"),
                            {QStringLiteral("-f"), QStringLiteral("3"), QStringLiteral("-l"),
                             QStringLiteral("3"), file, QStringLiteral("-")});
        // Whitespace is removed before searching, as in `pdfTextExtractsAsDrawn`.
        page3.remove(QRegularExpression(QStringLiteral("\\s")));
        QVERIFY2(page3.contains(QStringLiteral("房屋危险性鉴定计算表")), qPrintable(page3));
        QVERIFY2(page3.contains(QStringLiteral("C级（局部危房）")), qPrintable(page3));
    }

    void exportPdfRefusals()
    {
        // A folder that cannot be written (a file stands where the folder should be): a clear
        // message, no file, nothing of the report changed.
        const QString blocker = m_dir->filePath(QStringLiteral("locked"));
        // Creates an empty file named `locked`, so the path below treats a file as a folder and
        // the PDF cannot be created.
        QFile block(blocker);
        QVERIFY(block.open(QIODevice::WriteOnly));
        block.close();
        const QString file = blocker + QStringLiteral("/a.pdf");
        const PageSettings before = m_report.row;
        m_prompter->fileAnswers.enqueue(file);
        ExportPdf(&m_report);
        const QStringList messages = m_prompter->messageTexts();
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages.first().startsWith(QStringLiteral("导出PDF错误!")));
        QVERIFY(messages.first().contains(QStringLiteral("locked")));
        QVERIFY(!QFile::exists(file));
        // A failed export changes neither the page settings nor the report's modified flag.
        QVERIFY(m_report.row == before && !m_report.modified);
    }

    // A report with 20 phone photos: the appendix pages in the PDF, the photos as JPEG at no
    // more than 300 dpi at their printed size, the file under 10 MB.
    void photoAppendixInPdf()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
            QSKIP("poppler-utils (pdfinfo) is not installed");
        for (int i = 0; i < 20; ++i) {
            PrintedPhoto p;
            p.caption = QStringLiteral("现场%1").arg(i + 1);
            // Each photo is 2560 × 1920 pixels from a different seed, so no two photos are
            // identical.
            p.image = samplePhotoJpeg(QSize(2560, 1920), quint32(100 + i));
            // Quarter turns 0 to 3 in turn, so every rotation is exported.
            p.quarterTurns = i % 4;
            m_source->entries().photos << p;
        }
        const QString file = m_dir->filePath(QStringLiteral("照片.pdf"));
        m_prompter->fileAnswers.enqueue(file);
        ExportPdf(&m_report);
        QCOMPARE(m_prompter->messageTexts(), QStringList());
        QVERIFY(QFileInfo(file).size() < 10 * 1000 * 1000);
        const QString info = run(QStringLiteral("pdfinfo"), {file});
        // 2 report pages plus 20 photos at two a page give 12 pages.
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+12\\n"))),
                 qPrintable(info));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<PdfImage> images = pdfImages(f.readAll());
        // Each photo must appear as exactly one image in the file.
        QCOMPARE(int(images.size()), 20);
        // The photo's room in a cell of A4 with the default margins, two a page: 180 mm wide,
        // 94 mm high, at 300 dpi.
        const int mostLong = int(std::ceil(180 / 25.4 * 300)) + 1;
        const int mostHigh = int(std::ceil(94 / 25.4 * 300)) + 1;
        for (const PdfImage &image : images) {
            QCOMPARE(image.filter, QStringLiteral("DCTDecode"));
            QVERIFY2(image.width <= mostLong && image.height <= mostHigh,
                     qPrintable(QStringLiteral("%1 x %2").arg(image.width).arg(image.height)));
            // At least 600 pixels each way, so the photos are scaled down but not shrunk beyond
            // use.
            QVERIFY(image.width >= 600 && image.height >= 600); // not thrown away either
        }
        // The resolution at the printed size, as a PDF reader computes it.
        if (QStandardPaths::findExecutable(QStringLiteral("pdfimages")).isEmpty()) return;
        const QStringList list = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), file})
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                     .mid(2);
        QCOMPARE(int(list.size()), 20);
        for (const QString &line : list) {
            const QStringList cols = line.simplified().split(QLatin1Char(' '));
            // In a `pdfimages -list` row, column 8 is the encoding and columns 12 and 13 are the
            // horizontal and vertical resolution at the printed size; 301 allows for rounding.
            QCOMPARE(cols.value(8), QStringLiteral("jpeg"));
            QVERIFY2(cols.value(12).toInt() <= 301 && cols.value(13).toInt() <= 301,
                     qPrintable(line));
        }
    }
};

// Creates the application object that the Qt GUI classes here need and runs every private slot of
// `TestPrint` as a test.
QTEST_MAIN(TestPrint)
#include "tst_print.moc"
