// Renders the pages of a sample report to PNG (and optionally a PDF at printer resolution),
// so that people can look at the layout: render_pages <dir> [dpi] [--pdf] [--sheet]. With
// --sheet the report is graded by the 2016 method and its calculation pages follow the form.
#include "AppState.h"
#include "Assessment2016.h"
#include "DrawPage.h"
#include "DrawSetup.h"
#include "Fonts.h"
#include "GradingSheetOf.h"
#include "PageSettings.h"
#include "PainterCanvas.h"
#include "SampleReport.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>

#include <cstdio>

namespace {

// A three-storey house whose first-storey column at C-4 is dangerous and carried up, and a list
// of dangerous slabs long enough to run onto a second page.
GradingSheet sampleSheet()
{
    using namespace grading2016;
    Assessment a;
    a.storeys = 3;
    a.foundationTotal = 10;
    a.groundSigns = QStringList{QStringLiteral("4.2.1-4")};
    a.groundNote = QStringLiteral("房屋整体倾斜率实测为 0.6%，未超过限值；地基未见滑移。");
    for (int layer = 1; layer <= 3; ++layer) {
        KindTotals t{};
        t[InteriorColumn] = 2;
        t[Wall] = 10;
        t[Slab] = 60;
        a.totals.insert(layer, t);
    }
    a.members << ListedMember{1,
                              InteriorColumn,
                              QStringLiteral("C-4"),
                              QStringLiteral("混凝土"),
                              {QStringLiteral("5.4.3-4"), QStringLiteral("5.4.3-6")},
                              QStringLiteral("柱身出现贯通的水平裂缝，混凝土压碎、钢筋外露锈蚀。"),
                              std::nullopt,
                              {}};
    for (int i = 0; i < 45; ++i)
        a.members << ListedMember{
            1 + i % 3,
            Slab,
            QStringLiteral("%1~%2/A~B").arg(i + 1).arg(i + 2),
            QStringLiteral("混凝土"),
            {QStringLiteral("5.4.3-8")},
            QStringLiteral("板底出现沿主筋方向的裂缝，保护层脱落。").repeated(1 + i % 2),
            std::nullopt,
            {}};
    const QHash<QString, QString> texts{
        {QStringLiteral("4.2.1-4"),
         QStringLiteral("房屋整体倾斜率：两层及两层以下>3%，三层及三层以上>2%")}};
    return gradingSheetOf(a, evaluate(a, QString()), texts);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: render_pages <dir> [dpi] [--pdf]\n");
        return 2;
    }
    const QString outDir = QDir(args.at(1)).absolutePath();
    const int dpi = args.size() > 2 && args.at(2).toInt() > 0 ? args.at(2).toInt() : 150;
    const bool pdf = args.contains(QStringLiteral("--pdf"));
    const bool sheet = args.contains(QStringLiteral("--sheet"));
    QDir().mkpath(outDir);

    installFontSubstitutions();
    appState().appDir = outDir;
    const PageSettings ps;
    ReportEntries entries = sampleReportEntries();
    if (sheet) entries.gradingSheet = sampleSheet();
    const int pageCount = WritePageFiles(entries, ps);

    // As the preview draws: one logical unit per pixel of an image at the page's true size.
    const int w = static_cast<int>(ps.PageWidth * MMToInch * dpi);
    const int h = static_cast<int>(ps.PageHeight * MMToInch * dpi);
    for (int n = 1; n <= pageCount; ++n) {
        QImage image(w, h, QImage::Format_RGB32);
        image.setDotsPerMeterX(qRound(dpi / 0.0254));
        image.setDotsPerMeterY(qRound(dpi / 0.0254));
        image.fill(Qt::gray); // the page must clear itself
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        PainterCanvas canvas(painter);
        DrawPageFile(canvas, true, ps.PageWidth, ps.PageHeight, ps.LeftMargin, ps.TopMargin,
                     ps.RightMargin, ps.FooterMargin, dpi, dpi, pageFilePath(n), ps, entries,
                     QSize(w, h));
        painter.end();
        const QString file = outDir + QStringLiteral("/page%1.png").arg(n);
        if (!image.save(file)) return 1;
        std::printf("%s\n", qPrintable(file));
    }

    if (pdf) {
        // As the printer draws: 600 dpi, printer pens.
        const QString file = outDir + QStringLiteral("/pages.pdf");
        QPdfWriter writer(file);
        writer.setResolution(600);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        PainterCanvas canvas(painter);
        for (int n = 1; n <= pageCount; ++n) {
            if (n > 1) writer.newPage();
            DrawPageFile(canvas, false, ps.PageWidth, ps.PageHeight, ps.LeftMargin, ps.TopMargin,
                         ps.RightMargin, ps.FooterMargin, 600, 600, pageFilePath(n), ps, entries);
        }
        painter.end();
        std::printf("%s\n", qPrintable(file));
    }
    return 0;
}
