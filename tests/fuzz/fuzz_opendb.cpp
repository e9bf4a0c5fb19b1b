// Opening a foreign SQLite file: any bytes as a *.had file, opened as File Open does. A file that
// is refused is left byte for byte as it was, with no journal beside it and no connection behind;
// one that opens is read as the report window reads it (every report's row, page settings and
// calculation rows).
#include "AppError.h"
#include "Dataset.h"
#include "FuzzSupport.h"
#include "PageSettings.h"
#include "ReportDatabase.h"
#include "ReportRecords.h"
#include "ReportStore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlDatabase>

#include <cstdint>

namespace {
QString g_path;

void removeFiles()
{
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(g_path + QLatin1String(suffix));
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    static fuzz::QuietPrompter quiet;
    setPrompter(&quiet);
    g_path = fuzz::workFolder() + QStringLiteral("/外来 文件.had");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    removeFiles();
    fuzz::writeFile(g_path, data, size);
    const QByteArray before = fuzz::fileHash(g_path);
    sql::Connection conn;
    try {
        conn = reportdb::openConnection(g_path, QStringLiteral("fuzz"));
    } catch (const AppError &) {
        if (fuzz::fileHash(g_path) != before) fuzz::fail("a refused file was changed");
        if (QFileInfo::exists(g_path + QStringLiteral("-journal")) ||
            QFileInfo::exists(g_path + QStringLiteral("-wal")))
            fuzz::fail("a refused file has a journal beside it");
    }
    const QString name = conn.name();
    if (conn.isValid()) {
        try {
            Dataset reports(conn.name());
            reports.setSelection({QStringLiteral("ProjectTab")});
            reports.open();
            // At most a few hundred reports: the time goes to the reading, not to a big table.
            for (int i = 0; i < qMin(reports.recordCount(), 300); ++i) {
                reports.moveTo(i);
                for (const Dataset::Column &c : reports.columns()) {
                    reports.text(c.name);
                    reports.integer(c.name);
                    reports.number(c.name);
                    reports.dateTime(c.name);
                }
                PageSettings live;
                ReadPageSettings(reports, live);
                for (int f = 1; f <= 21; ++f) {
                    if (live.intField(f) < PageSettings::range(f).minimum ||
                        live.intField(f) > PageSettings::range(f).maximum)
                        fuzz::fail("page settings read from a row outside the page setup's range");
                }
                reportstore::ReportStore kept;
                kept.load(reports);
            }
        } catch (const AppError &) {
            // damage found while reading: said by the window, nothing to check here
        }
        conn.reset();
    }
    if (!name.isEmpty() && QSqlDatabase::contains(name)) fuzz::fail("a connection left behind");
    for (const QString &left : QSqlDatabase::connectionNames())
        if (left.contains(QLatin1String("fuzz"))) fuzz::fail("a connection left behind");
    return 0;
}
