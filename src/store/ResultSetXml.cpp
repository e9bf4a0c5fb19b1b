#include "ResultSetXml.h"

#include "AppError.h"
#include "FileReason.h"
#include "Responsive.h"
#include "SafeFile.h"
#include "Sql.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QXmlStreamWriter>

#include <algorithm>
#include <sys/statvfs.h>

namespace {

// Bytes free for an ordinary user on the disk of the folder, and the disk's size; -1 when unknown.
std::pair<qint64, qint64> diskSpace(const QString &folder)
{
    struct statvfs st = {};
    if (::statvfs(QFile::encodeName(folder).constData(), &st) != 0) return {-1, -1};
    return {qint64(st.f_bavail) * qint64(st.f_frsize), qint64(st.f_blocks) * qint64(st.f_frsize)};
}

void checkRoom(const QString &path, qint64 keepFree)
{
    if (keepFree <= 0) return;
    const qint64 free = diskSpace(QFileInfo(path).absolutePath()).first;
    if (free >= 0 && free < keepFree)
        throw NoRoomError(QStringLiteral("磁盘剩余空间不足（还剩 %1 MB，须留出 %2 MB），"
                                         "没有写入查询结果文件 %3。")
                              .arg(free >> 20)
                              .arg(keepFree >> 20)
                              .arg(QDir::toNativeSeparators(path)));
}

// Rows written between two looks at the free space.
constexpr int RowsPerRoomCheck = 256;

} // namespace

qint64 resultSetKeepFree(const QString &path)
{
    constexpr qint64 OneGigabyte = qint64(1) << 30;
    const qint64 size = diskSpace(QFileInfo(path).absolutePath()).second;
    return std::max(OneGigabyte, size > 0 ? size / 10 : 0);
}

ResultSetSource resultSetOf(const Dataset &ds, const QString &databasePath)
{
    return {databasePath, ds.tableName(), ds.columns(), ds.rowIds()};
}

bool writeResultSetXml(const ResultSetSource &source, const QSqlDatabase &db, const QString &path,
                       const std::atomic_bool *cancelled, qint64 keepFree)
{
    checkRoom(path, keepFree);
    SafeFile file(path);
    file.open();
    QXmlStreamWriter xml(file.device());
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("recordset"));
    xml.writeAttribute(QStringLiteral("table"), source.table);
    xml.writeAttribute(QStringLiteral("count"), QString::number(source.rowIds.size()));
    xml.writeStartElement(QStringLiteral("fields"));
    for (const Dataset::Column &c : source.columns) {
        xml.writeStartElement(QStringLiteral("field"));
        xml.writeAttribute(QStringLiteral("name"), c.name);
        xml.writeAttribute(QStringLiteral("type"), c.declaredType);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("rows"));
    QStringList names;
    for (const Dataset::Column &c : source.columns)
        names << sql::quoted(c.name);
    sql::Statement row(db,
                       QStringLiteral("select %1 from %2 where rowid = :rid")
                           .arg(names.join(QLatin1Char(',')), source.table),
                       QStringLiteral("读取查询结果"));
    const int count = int(source.columns.size());
    int written = 0;
    for (const qint64 id : source.rowIds) {
        if (cancelled && *cancelled) {
            file.cancel();
            return false;
        }
        if (++written % RowsPerRoomCheck == 0) checkRoom(path, keepFree); // the file goes

        QSqlQuery &q = row.run({{QStringLiteral("rid"), id}});
        const bool found = q.next();
        row.checkRead();
        if (found) { // a report deleted meanwhile is left out
            xml.writeStartElement(QStringLiteral("row"));
            for (int i = 0; i < count; ++i) {
                const QVariant v = q.value(i);
                if (v.isNull()) continue; // a missing element is a null value
                xml.writeTextElement(source.columns.at(i).name, v.toString());
            }
            xml.writeEndElement();
        }
        q.finish(); // the file is not held between rows
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    file.commit(); // a failed write of the stream is thrown here with its reason
    return true;
}

ResultSetWriter::~ResultSetWriter()
{
    cancel();
    wait();
}

void ResultSetWriter::cancel()
{
    if (m_cancelled) *m_cancelled = true;
}

void ResultSetWriter::wait()
{
    if (m_thread.joinable()) m_thread.join();
}

void ResultSetWriter::start(ResultSetSource source, const QString &path,
                            std::function<void(const QString &)> failed,
                            std::function<void(const QString &)> skipped, qint64 keepFree)
{
    cancel();
    wait();
    m_cancelled = std::make_shared<std::atomic_bool>(false);
    m_thread = std::thread([source = std::move(source), path, failed = std::move(failed),
                            skipped = std::move(skipped), keepFree, cancelled = m_cancelled] {
        responsive::yieldToWindows();
        QString why;
        try {
            // Read-only and on this thread only: Qt's connections belong to the thread that
            // opens them.
            const sql::Connection conn = sql::Connection::openSqlite(
                source.databasePath, QStringLiteral("resultset"),
                QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"),
                QStringLiteral("读取查询结果"));
            writeResultSetXml(source, conn.database(), path, cancelled.get(),
                              keepFree >= 0 ? keepFree : resultSetKeepFree(path));
        } catch (const NoRoomError &e) {
            if (!*cancelled && skipped) skipped(e.message());
            return;
        } catch (const std::exception &e) {
            why = filereason::ofException(e);
        }
        if (!why.isEmpty() && !*cancelled && failed) failed(why);
    });
}
