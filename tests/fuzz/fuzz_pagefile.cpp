// The page-file reader: any bytes as AppDir/Temp/<n>.Tmp, drawn as the preview and the printer
// draw a page. The page settings come from the input too, anywhere within the ranges the page
// setup allows, so the layout's arithmetic is tried at its limits as well.
#include "AppState.h"
#include "DrawSetup.h"
#include "FuzzSupport.h"
#include "PageFiles.h"
#include "PageSettings.h"
#include "RecordingCanvas.h"
#include "SampleReport.h"

#include <QCoreApplication>
#include <QCryptographicHash>

#include <cstdint>

namespace {
QString g_path;
FixedReportSource *g_source = nullptr;

// One of: the smallest, the largest, the initial value or one between, as the input's hash says.
PageSettings settingsFrom(const uint8_t *data, size_t size)
{
    const QByteArray hash = QCryptographicHash::hash(
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)),
        QCryptographicHash::Sha256);
    PageSettings s;
    s.PageStyle = hash.at(0) & 1 ? QStringLiteral("自定义纸张") : QStringLiteral("A4");
    for (int i = 1; i <= 21; ++i) {
        const PageSettings::Range &r = PageSettings::range(i);
        const auto b = static_cast<uint8_t>(hash.at(i));
        switch (b & 3) {
        case 0:
            s.intField(i) = r.minimum;
            break;
        case 1:
            s.intField(i) = r.maximum;
            break;
        case 2:
            break;
        default:
            s.intField(i) = r.minimum + int(b) * (r.maximum - r.minimum) / 255;
            break;
        }
    }
    return s;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    static fuzz::QuietPrompter quiet;
    setPrompter(&quiet);
    g_path = fuzz::workFolder() + QStringLiteral("/2.Tmp");
    g_source = new FixedReportSource(sampleReportEntries());
    appState().options.isPrintSoftMess = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::writeFile(g_path, data, size);
    const PageSettings s = settingsFrom(data, size);
    const ReportEntries entries = g_source->reportEntries();
    for (const bool preview : {true, false}) {
        RecordingCanvas canvas;
        const int dpi = preview ? 96 : 600;
        try {
            DrawPageFile(canvas, preview, s.PageWidth, s.PageHeight, s.LeftMargin, s.TopMargin,
                         s.RightMargin, s.FooterMargin, dpi, dpi, g_path, s, entries,
                         QSize(800, 1130));
        } catch (const DrawError &) {
            // refused with its reason: the one failure allowed
        }
    }
    return 0;
}
