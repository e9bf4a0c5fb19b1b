// Makes what a person looks at: the sample report exported with "导出PDF", printed to the PDF
// printer, and screenshots of the preview and the page setup dialog. Not a test.
//   print_look <dir> [queue]   (run under Xvfb or a desktop for real screenshots; with a queue,
//                               the report is also printed there once)
#include "AppState.h"
#include "Fonts.h"
#include "PageSettings.h"
#include "PageSetupDialog.h"
#include "PreviewWindow.h"
#include "Print.h"
#include "PrintFakes.h"
#include "PrinterSetup.h"
#include "SampleReport.h"
#include "ScriptedPrompter.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>

#include <cstdio>

namespace {

void shoot(const QString &file)
{
    QApplication::processEvents();
    QScreen *screen = QGuiApplication::primaryScreen();
    screen->grabWindow(0).save(file);
    std::printf("%s\n", qPrintable(file));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    QTranslator qt;
    if (qt.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qt);
    installFontSubstitutions();
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(out);

    QTemporaryDir appDir;
    appState().appDir = appDir.path();
    ScriptedPrompter prompter;
    ReportEntries entries = sampleReportEntries();
    // A conclusion with commas at the ends of lines, to look at the line breaks.
    entries.conclusion = QStringLiteral(
        "根据《危险房屋鉴定标准》，该房屋评定为B级，结构基本满足正常使用要求，个别构件处于危险状态"
        "，"
        "应及时进行处理，在处理完成前应限制底层商铺的使用荷载，并加强日常观察，发现裂缝发展，"
        "应立即停止使用并报告，（详见附图）。");
    FixedReportSource source(entries);
    FakeReport report;
    report.source = &source;
    PrintReportLookup lookup = [&report]() -> PrintReport * { return &report; };

    // The PDF export and the PDF printer.
    prompter.fileAnswers.enqueue(out + QStringLiteral("/export.pdf"));
    ExportPdf(&report);
    prompter.printAnswers.enqueue([&](Prompter::PrintRequest &r) {
        r.printer = r.pdfPrinter;
        r.outputFile = out + QStringLiteral("/pdfprinter.pdf");
    });
    FilePrint(&report);
    if (argc > 2) {
        const QString queue = QString::fromLocal8Bit(argv[2]);
        prompter.printAnswers.enqueue([queue](Prompter::PrintRequest &r) {
            r.printer = queue;
            r.outputFile.clear();
        });
        FilePrint(&report);
    }

    // The preview, page 2 at the fitted zoom, and the page setup dialog over it.
    PreviewWindow *preview = PreviewWindow::openPreview(lookup, nullptr);
    if (!preview) return 1;
    QTimer::singleShot(1500, [&] {
        shoot(out + QStringLiteral("/preview-page1.png"));
        preview->showNextPage();
        shoot(out + QStringLiteral("/preview-page2.png"));
        preview->toggleZoom();
        shoot(out + QStringLiteral("/preview-100.png"));
        QTimer::singleShot(500, [&] {
            auto *dialog = qobject_cast<PageSetupDialog *>(QApplication::activeModalWidget());
            if (dialog) {
                shoot(out + QStringLiteral("/pagesetup-1.png"));
                dialog->tabs->setCurrentIndex(3);
                shoot(out + QStringLiteral("/pagesetup-4.png"));
                dialog->reject();
            }
        });
        preview->openPageSetup();
        for (const QString &m : prompter.messageTexts())
            std::printf("message: %s\n", qPrintable(m));
        app.quit();
    });
    return app.exec();
}
