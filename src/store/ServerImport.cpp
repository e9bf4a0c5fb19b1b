#include "ServerDatabase.h"

#include "AppError.h"
#include "PgHandle.h"
#include "RawSqlite.h"
#include "Schema.h"

#include <QHash>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace serverdb {

namespace {

// Thrown by a progress step to stop the import.
struct Stop
{
};

PGconn *connectionOf(const QSqlDatabase &db)
{
    PGconn *conn = pgHandleOf(db);
    if (!conn)
        throw AppError(
            QStringLiteral("导入到服务器失败：连接不是 PostgreSQL 数据库服务器的连接。"));
    return conn;
}

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// The server's reason for a failed result, in the users' words.
QString reasonOf(const PGresult *result, PGconn *conn)
{
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const char *text = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const QString words = QString::fromUtf8(text ? text : PQerrorMessage(conn)).trimmed();
    return sql::reason(QSqlError(QString(), words, QSqlError::StatementError,
                                 QString::fromLatin1(state ? state : "")));
}

// Whether the bytes are UTF-8 as Qt's decoder takes it without an error (no overlong form, no
// surrogate, nothing past U+10FFFF, no sequence cut short), checked without decoding them: the
// texts of a large file are hundreds of megabytes.
bool isUtf8(const char *bytes, qsizetype size)
{
    const auto *s = reinterpret_cast<const unsigned char *>(bytes);
    const unsigned char *const end = s + size;
    while (s < end) {
        if (end - s >= 8) { // eight ASCII bytes at once
            quint64 word = 0;
            std::memcpy(&word, s, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                s += 8;
                continue;
            }
        }
        const unsigned c = *s;
        if (c < 0x80) {
            ++s;
            continue;
        }
        // The sequence's length and the range its second byte must fall in.
        int length = 3;
        unsigned low = 0x80;
        unsigned high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF)
            length = 2;
        else if (c == 0xE0)
            low = 0xA0; // no overlong form
        else if (c == 0xED)
            high = 0x9F; // no surrogate
        else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F; // nothing past U+10FFFF
        } else if (c < 0xE1 || c > 0xEF)
            return false;
        if (end - s < length || s[1] < low || s[1] > high) return false;
        for (int i = 2; i < length; ++i) {
            if ((s[i] & 0xC0) != 0x80) return false;
        }
        s += length;
    }
    return true;
}

// Refused values: why a file's value cannot go to the server as it stands.
QString refusalOf(sqlite3_stmt *s, int column, QByteArray *value, bool *isNull)
{
    *isNull = false;
    switch (sqlite3_column_type(s, column)) {
    case SQLITE_NULL:
        *isNull = true;
        return {};
    case SQLITE_INTEGER:
        *value = QByteArray::number(qlonglong(sqlite3_column_int64(s, column)));
        return {};
    case SQLITE_FLOAT: {
        const double d = sqlite3_column_double(s, column);
        if (!std::isfinite(d)) return QStringLiteral("不是有限的数");
        *value = QByteArray::number(d, 'g', 17); // reads back to the same double
        return {};
    }
    case SQLITE_BLOB:
        return QStringLiteral("是二进制数据（%1 字节），不是文字或数")
            .arg(sqlite3_column_bytes(s, column));
    default:
        break;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(s, column));
    const int size = sqlite3_column_bytes(s, column);
    *value = QByteArray(text ? text : "", size);
    if (value->contains('\0')) return QStringLiteral("含有空字符（NUL）");
    if (!isUtf8(value->constData(), value->size()))
        return QStringLiteral("含有不是 UTF-8 的字节，文字已经损坏");
    return {};
}

QString shownNumber(sqlite3_stmt *s, int column)
{
    if (sqlite3_column_type(s, column) != SQLITE_TEXT) return QStringLiteral("（无编号）");
    const QString n =
        QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, column)));
    return n.isEmpty() ? QStringLiteral("（无编号）") : QStringLiteral("编号“%1”").arg(n);
}

QStringList namesOf(const QList<schema::ColumnDecl> &decls)
{
    QStringList names;
    for (const schema::ColumnDecl &d : decls)
        names << d.name;
    return names;
}

int countOf(sqlite3 *file, const char *table)
{
    rawsqlite::Statement count(file,
                               QStringLiteral("select count(*) from %1").arg(QLatin1String(table)),
                               QStringLiteral("读取报告文件"));
    return count.next() ? sqlite3_column_int(count.get(), 0) : 0;
}

} // namespace

namespace {

// Runs a statement of our own (no values in it); throws AppError with the server's reason.
void run(PGconn *conn, const QString &statement)
{
    const QByteArray utf8 = statement.toUtf8();
    const Result r(PQexec(conn, utf8.constData()), &PQclear);
    const ExecStatusType status = PQresultStatus(r.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw AppError(QStringLiteral("导入到服务器失败：%1").arg(reasonOf(r.get(), conn)));
}

qint64 countIn(PGconn *conn, const QString &statement)
{
    const QByteArray utf8 = statement.toUtf8();
    const Result r(PQexec(conn, utf8.constData()), &PQclear);
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) < 1)
        throw AppError(QStringLiteral("导入到服务器失败：%1").arg(reasonOf(r.get(), conn)));
    return QByteArray(PQgetvalue(r.get(), 0, 0)).toLongLong();
}

// A value as a line of COPY's text format holds it.
void appendCopyValue(QByteArray &line, const QByteArray &value, bool isNull)
{
    if (isNull) {
        line += "\\N";
        return;
    }
    // Runs without a character to escape go at once: most texts have none.
    const char *run = value.constData();
    const char *const end = run + value.size();
    for (const char *p = run; p < end; ++p) {
        const char ch = *p;
        if (ch != '\\' && ch != '\t' && ch != '\n' && ch != '\r') continue;
        line.append(run, p - run);
        line += '\\';
        line += ch == '\\' ? '\\' : ch == '\t' ? 't' : ch == '\n' ? 'n' : 'r';
        run = p + 1;
    }
    line.append(run, end - run);
}

// Thrown when the server refuses a line of a COPY: the line (1-based) and the column it names.
struct RefusedLine
{
    qint64 line = 0;
    QString column;
    QString reason;
};

// The lines a row of the file becomes: one per leading value (a report id), each line that
// value, a tab and the row; or the row alone, once, when there are none.
using FanOut = std::function<const QList<QByteArray> &(const QByteArray &fileNo, bool isNull)>;

// A table of the file sent to a table of the server in one COPY, its lines in the file's
// order. Every value is checked as it is read.
class Upload
{
public:
    Upload(PGconn *conn, sqlite3 *file, const QString &fileTable, const QString &target,
           const QStringList &columns)
        : m_conn(conn), m_file(file), m_fileTable(fileTable), m_target(target), m_columns(columns)
    {
    }

    // Each row as the lines `fanOut` makes of it (from the row's FileNo), after a first column
    // `leading`.
    void fanOut(const QString &leading, const FanOut &lines)
    {
        m_leading = leading;
        m_fanOut = lines;
    }
    // The row of the file (1-based) a line of the COPY (1-based) came from.
    qint64 rowOfLine(qint64 line) const
    {
        return m_rowOfLine.empty()                               ? line
               : line >= 1 && line <= qint64(m_rowOfLine.size()) ? m_rowOfLine[size_t(line - 1)]
                                                                 : 0;
    }

    // Sends every row; `refused(n, column index, why)` names a value that cannot go, `step`
    // after each row. Throws RefusedLine when the server refuses a value.
    // The file is read and the lines made on a thread of their own while this thread sends
    // what is made: the server takes in one buffer as the next is made, not after it.
    void send(const std::function<void(qint64, int, const QString &, sqlite3_stmt *)> &refused,
              const std::function<void()> &step)
    {
        const QString names = m_columns.join(QLatin1Char(','));
        {
            const QString targetColumns =
                m_leading.isEmpty() ? names : m_leading + QLatin1Char(',') + names;
            const QByteArray copy =
                QStringLiteral("copy %1 (%2) from stdin").arg(m_target, targetColumns).toUtf8();
            const Result r(PQexec(m_conn, copy.constData()), &PQclear);
            if (PQresultStatus(r.get()) != PGRES_COPY_IN)
                throw AppError(
                    QStringLiteral("导入到服务器失败：%1").arg(reasonOf(r.get(), m_conn)));
        }
        Batches batches;
        std::thread maker([&] {
            try {
                make(names, refused, batches);
            } catch (...) {
                batches.fail(std::current_exception());
            }
        });
        try {
            while (std::optional<Batch> batch = batches.take()) {
                flush(batch->lines);
                for (qint64 n = 0; n < batch->rows; ++n)
                    step();
            }
        } catch (...) {
            batches.stop();
            maker.join();
            // The COPY ends unfinished, and with it everything the transaction did.
            PQputCopyEnd(m_conn, "stopped");
            while (PGresult *r = PQgetResult(m_conn))
                PQclear(r);
            throw;
        }
        maker.join();
        finish();
    }

private:
    // Lines made of the file's rows, a megabyte or so at a time, and the rows they came from.
    struct Batch
    {
        QByteArray lines;
        qint64 rows = 0;
    };
    // The batches between the thread that makes them and the one that sends them: at most two
    // wait, so the file is read no faster than the server takes it in.
    class Batches
    {
    public:
        void put(Batch batch)
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_waiting.size() < 2 || m_stopped; });
            if (m_stopped) throw Stop();
            m_waiting.push_back(std::move(batch));
            m_changed.notify_all();
        }
        void end()
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_ended = true;
            m_changed.notify_all();
        }
        void fail(std::exception_ptr failure)
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_failure = std::move(failure);
            m_ended = true;
            m_changed.notify_all();
        }
        // The next batch; none after the last. Rethrows what the making thread threw.
        std::optional<Batch> take()
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_waiting.empty() || m_ended; });
            if (!m_waiting.empty()) {
                Batch batch = std::move(m_waiting.front());
                m_waiting.pop_front();
                m_changed.notify_all();
                return batch;
            }
            if (m_failure) std::rethrow_exception(m_failure);
            return std::nullopt;
        }
        // The sending ended early: the making thread stops at its next batch.
        void stop()
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stopped = true;
            m_waiting.clear();
            m_changed.notify_all();
        }

    private:
        std::mutex m_mutex;
        std::condition_variable m_changed;
        std::deque<Batch> m_waiting;
        std::exception_ptr m_failure;
        bool m_ended = false;
        bool m_stopped = false;
    };

    // On the making thread: every row of the file's table as lines, in batches.
    void make(const QString &names,
              const std::function<void(qint64, int, const QString &, sqlite3_stmt *)> &refused,
              Batches &batches)
    {
        rawsqlite::Statement read(
            m_file, QStringLiteral("select %1 from %2 order by rowid").arg(names, m_fileTable),
            QStringLiteral("读取报告文件"));
        const int fileNo = int(m_columns.indexOf(QLatin1String("FileNo")));
        Batch batch;
        QByteArray line;
        QByteArray value;
        QByteArray number;
        bool numberIsNull = true;
        for (qint64 n = 1; read.next(); ++n) {
            line.clear();
            for (int c = 0; c < m_columns.size(); ++c) {
                bool isNull = false;
                const QString why = refusalOf(read.get(), c, &value, &isNull);
                if (!why.isEmpty()) refused(n, c, why, read.get());
                if (c > 0) line += '\t';
                appendCopyValue(line, value, isNull);
                if (c == fileNo) {
                    number = value;
                    numberIsNull = isNull;
                }
            }
            line += '\n';
            appendLines(batch.lines, line, number, numberIsNull, n);
            ++batch.rows;
            if (batch.lines.size() > (1 << 20)) batches.put(std::exchange(batch, Batch{}));
        }
        if (batch.rows > 0) batches.put(std::move(batch));
        batches.end();
    }

    void appendLines(QByteArray &buffer, const QByteArray &line, const QByteArray &number,
                     bool numberIsNull, qint64 n)
    {
        if (!m_fanOut) {
            buffer += line;
            return;
        }
        for (const QByteArray &leading : m_fanOut(number, numberIsNull)) {
            buffer += leading;
            buffer += '\t';
            buffer += line;
            m_rowOfLine.push_back(n);
        }
    }

    void flush(QByteArray &buffer)
    {
        if (!buffer.isEmpty() && PQputCopyData(m_conn, buffer.constData(), int(buffer.size())) != 1)
            throw AppError(QStringLiteral("导入到服务器失败：%1")
                               .arg(QString::fromUtf8(PQerrorMessage(m_conn)).trimmed()));
        buffer.clear();
    }
    void finish()
    {
        if (PQputCopyEnd(m_conn, nullptr) != 1)
            throw AppError(QStringLiteral("导入到服务器失败：%1")
                               .arg(QString::fromUtf8(PQerrorMessage(m_conn)).trimmed()));
        std::optional<RefusedLine> refused;
        while (PGresult *raw = PQgetResult(m_conn)) {
            const Result r(raw, &PQclear);
            if (PQresultStatus(r.get()) == PGRES_COMMAND_OK || refused) continue;
            // "COPY table, line 2, column buildareagarage: ..."
            static const QRegularExpression where(
                QStringLiteral("line (\\d+)(?:, column (\\w+))?"));
            const QRegularExpressionMatch m =
                where.match(QString::fromUtf8(PQresultErrorField(r.get(), PG_DIAG_CONTEXT)));
            refused = RefusedLine{m.hasMatch() ? m.captured(1).toLongLong() : 0, m.captured(2),
                                  reasonOf(r.get(), m_conn)};
        }
        if (refused) throw *refused;
    }

    PGconn *m_conn;
    sqlite3 *m_file;
    QString m_fileTable;
    QString m_target;
    QStringList m_columns;
    QString m_leading;
    FanOut m_fanOut;
    std::vector<qint64> m_rowOfLine; // with a fan-out
};

// The file's number of the report (or of a calculation row) on a line of its table, as
// messages show it.
QString numberOnLine(sqlite3 *file, const QString &table, qint64 line)
{
    rawsqlite::Statement read(file,
                              QStringLiteral("select FileNo from %1 order by rowid limit 1 offset "
                                             "%2")
                                  .arg(table)
                                  .arg(qMax<qint64>(0, line - 1)),
                              QStringLiteral("读取报告文件"));
    return read.next() ? shownNumber(read.get(), 0) : QStringLiteral("（无编号）");
}

// The file's column as the file names it, for the server's lower-case name.
QString fileColumn(const QStringList &columns, const QString &serverName)
{
    for (const QString &c : columns) {
        if (c.compare(serverName, Qt::CaseInsensitive) == 0) return c;
    }
    return serverName;
}

// A table of the file as the import sends it.
struct TableImport
{
    QString fileTable;
    QString serverTable;
    QStringList columns;
    QString (*itemName)(qint64 n); // "第 n 份报告"
};

// Sends the file's table to the year's table in one COPY, in the file's order (each row as the
// lines `fanOut` makes of it, when given). A value refused by the import or by the server is
// named with its row and column; nothing is imported then.
void sendTable(PGconn *to, sqlite3 *from, const TableImport &t, const std::function<void()> &step,
               const FanOut &fanOut = {})
{
    const int fileNo = int(t.columns.indexOf(QLatin1String("FileNo")));
    const auto refused = [&](qint64 n, int c, const QString &why, sqlite3_stmt *s) {
        throw AppError(QStringLiteral("%1（%2）不能导入：“%3”一栏%4。服务器上没有导入任何内容。")
                           .arg(t.itemName(n), shownNumber(s, fileNo), t.columns.at(c), why));
    };
    Upload upload(to, from, t.fileTable, t.serverTable, t.columns);
    if (fanOut) upload.fanOut(QStringLiteral("report_id"), fanOut);
    try {
        upload.send(refused, step);
    } catch (const RefusedLine &r) {
        const qint64 row = upload.rowOfLine(r.line);
        const QString column =
            r.column.isEmpty() || r.column == QLatin1String("report_id")
                ? QString()
                : QStringLiteral("“%1”一栏：").arg(fileColumn(t.columns, r.column));
        throw AppError(
            QStringLiteral("%1（%2）不能导入：%3%4")
                .arg(t.itemName(row), numberOnLine(from, t.fileTable, row), column, r.reason));
    }
}

// The reports this transaction added after the row id `after`: their ids (text, in order), and
// the same by the number they were filed under (a report without one under the empty number).
struct Added
{
    QList<QByteArray> ids;
    QHash<QByteArray, QList<QByteArray>> byNumber;
};

Added reportsAddedAfter(PGconn *conn, qint64 after)
{
    const QByteArray statement =
        QStringLiteral("select rowid, coalesce(fileno, '') from projecttab where rowid > %1 and "
                       "xmin = pg_current_xact_id()::xid order by rowid")
            .arg(after)
            .toUtf8();
    const Result r(PQexec(conn, statement.constData()), &PQclear);
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        throw AppError(QStringLiteral("导入到服务器失败：%1").arg(reasonOf(r.get(), conn)));
    Added made;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        made.ids << QByteArray(PQgetvalue(r.get(), i, 0));
        made.byNumber[QByteArray(PQgetvalue(r.get(), i, 1), PQgetlength(r.get(), i, 1))].append(
            made.ids.last());
    }
    return made;
}

// The large texts of the import compressed with lz4 where the server has it: several times
// faster than the default for the same stored values.
void compressFaster(PGconn *conn)
{
    if (countIn(conn, QStringLiteral("select count(*) from pg_settings where name = "
                                     "'default_toast_compression' and 'lz4' = any(enumvals)")) > 0)
        run(conn, QStringLiteral("set local default_toast_compression = 'lz4'"));
}

const TableImport &reportTable()
{
    static const TableImport t{QStringLiteral("ProjectTab"), QStringLiteral("projecttab"),
                               namesOf(schema::projectTabDecls()),
                               [](qint64 n) { return QStringLiteral("第 %1 份报告").arg(n); }};
    return t;
}

const TableImport &rowTable()
{
    static const TableImport t{QStringLiteral("CalcuData"), QStringLiteral("calcudata"),
                               namesOf(schema::calcuDataDecls()),
                               [](qint64 n) { return QStringLiteral("计算表第 %1 行").arg(n); }};
    return t;
}

// How the file's reports are graded, each entry with the report it belongs to on the server
// (the reports went in in the file's order); entries of no report stay behind.
// The server's row id of each of the file's reports, by the file's row id.
QHash<qint64, QByteArray> serverRowsOf(sqlite3 *from, const QList<QByteArray> &made)
{
    QHash<qint64, QByteArray> reportOf;
    rawsqlite::Statement rows(from, QStringLiteral("select rowid from ProjectTab order by rowid"),
                              QStringLiteral("读取报告文件"));
    for (int i = 0; rows.next() && i < made.size(); ++i)
        reportOf.insert(sqlite3_column_int64(rows.get(), 0), made.at(i));
    return reportOf;
}

void sendGrading(PGconn *to, sqlite3 *from, const QHash<qint64, QByteArray> &reportOf)
{
    rawsqlite::Statement has(from,
                             QStringLiteral("select 1 from sqlite_master where type = 'table' "
                                            "and name = 'ReportGrading' collate nocase"),
                             QStringLiteral("读取报告文件"));
    if (!has.next()) return;
    rawsqlite::Statement read(from,
                              QStringLiteral("select ReportRow, Method, Grade, Data from "
                                             "ReportGrading order by ReportRow"),
                              QStringLiteral("读取报告文件"));
    QByteArray lines;
    QByteArray value;
    while (read.next()) {
        const auto report = reportOf.constFind(sqlite3_column_int64(read.get(), 0));
        if (report == reportOf.cend()) continue;
        lines += *report;
        for (int c = 1; c <= 3; ++c) {
            bool isNull = false;
            if (const QString why = refusalOf(read.get(), c, &value, &isNull); !why.isEmpty())
                throw AppError(QStringLiteral("报告的评定数据不能导入：%1。服务器上没有导入任何"
                                              "内容。")
                                   .arg(why));
            lines += '\t';
            appendCopyValue(lines, value, isNull);
        }
        lines += '\n';
    }
    if (lines.isEmpty()) return;
    const Result r(PQexec(to, "copy reportgrading (reportrow, method, grade, data) from stdin"),
                   &PQclear);
    if (PQresultStatus(r.get()) != PGRES_COPY_IN)
        throw AppError(QStringLiteral("导入到服务器失败：%1").arg(reasonOf(r.get(), to)));
    const bool sent = PQputCopyData(to, lines.constData(), int(lines.size())) == 1;
    PQputCopyEnd(to, sent ? nullptr : "stopped");
    QString why = sent ? QString() : QString::fromUtf8(PQerrorMessage(to)).trimmed();
    while (PGresult *raw = PQgetResult(to)) {
        const Result done(raw, &PQclear);
        if (PQresultStatus(done.get()) != PGRES_COMMAND_OK && why.isEmpty())
            why = reasonOf(done.get(), to);
    }
    if (!why.isEmpty())
        throw AppError(
            QStringLiteral("报告的评定数据不能导入：%1。服务器上没有导入任何内容。").arg(why));
}

// The file's site photos, each with the report it belongs to on the server; photos of no report
// stay behind. One statement a photo, its bytes sent as they are (binary), its texts checked as
// every text of the file is.
void sendPhotos(PGconn *to, sqlite3 *from, const QHash<qint64, QByteArray> &reportOf)
{
    rawsqlite::Statement has(from,
                             QStringLiteral("select 1 from sqlite_master where type = 'table' "
                                            "and name = 'ReportPhoto' collate nocase"),
                             QStringLiteral("读取报告文件"));
    if (!has.next()) return;
    rawsqlite::Statement read(from,
                              QStringLiteral("select ReportRow, Position, Caption, TakenAt, "
                                             "QuarterTurns, Member, Width, Height, Thumbnail, "
                                             "Image from ReportPhoto order by ReportRow, "
                                             "Position, PhotoId"),
                              QStringLiteral("读取报告文件"));
    const char *insert = "insert into reportphoto (reportrow, position, caption, takenat, "
                         "quarterturns, member, width, height, thumbnail, image) values ($1, $2, "
                         "$3, $4, $5, $6, $7, $8, $9, $10)";
    while (read.next()) {
        const auto report = reportOf.constFind(sqlite3_column_int64(read.get(), 0));
        if (report == reportOf.cend()) continue;
        QByteArray values[10];
        bool nulls[10] = {};
        values[0] = *report;
        for (int c = 1; c <= 7; ++c) {
            if (const QString why = refusalOf(read.get(), c, &values[c], &nulls[c]); !why.isEmpty())
                throw AppError(QStringLiteral("报告的现场照片不能导入：%1。服务器上没有导入任何"
                                              "内容。")
                                   .arg(why));
        }
        for (int c = 8; c <= 9; ++c) {
            const auto *bytes = static_cast<const char *>(sqlite3_column_blob(read.get(), c));
            values[c] = QByteArray(bytes, sqlite3_column_bytes(read.get(), c));
        }
        const char *params[10];
        int lengths[10];
        int formats[10];
        for (int i = 0; i < 10; ++i) {
            params[i] = nulls[i] ? nullptr : values[i].constData();
            lengths[i] = int(values[i].size());
            formats[i] = i >= 8 ? 1 : 0;
        }
        const Result r(PQexecParams(to, insert, 10, nullptr, params, lengths, formats, 0),
                       &PQclear);
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK)
            throw AppError(QStringLiteral("报告的现场照片不能导入：%1。服务器上没有导入任何内容。")
                               .arg(reasonOf(r.get(), to)));
    }
}

// Sends the reports and then their calculation rows. A report without a number shows the rows
// filed under the empty one; each row goes to every report of the file with its number (in the
// reports' order), and is kept without a report where none has it.
void sendTables(PGconn *to, sqlite3 *from, const std::function<void()> &step,
                ImportSummary *counted)
{
    const qint64 before =
        countIn(to, QStringLiteral("select coalesce(max(rowid), 0) from projecttab"));
    sendTable(to, from, reportTable(), step);
    const Added added = reportsAddedAfter(to, before);
    const QHash<qint64, QByteArray> reportOf = serverRowsOf(from, added.ids);
    sendGrading(to, from, reportOf);
    sendPhotos(to, from, reportOf);
    const QHash<QByteArray, QList<QByteArray>> &made = added.byNumber;
    const QList<QByteArray> noReport{QByteArrayLiteral("\\N")};
    sendTable(
        to, from, rowTable(), step, [&](const QByteArray &fileNo, bool isNull) -> const auto & {
            ++counted->rows;
            const auto it = isNull ? made.cend() : made.constFind(fileNo);
            if (it != made.cend()) return *it;
            ++counted->rowsWithoutReport;
            return noReport;
        });
}

} // namespace

bool importFile(const QString &path, const QSqlDatabase &db, bool add,
                const std::function<bool(int)> &progress, ImportSummary *summary)
{
    const sql::Connection file = sql::Connection::openSqlite(
        path, QStringLiteral("import"), QStringLiteral("QSQLITE_OPEN_READONLY"),
        QStringLiteral("打开报告文件"));
    sqlite3 *from = rawsqlite::handleOf(file.database());
    PGconn *to = connectionOf(db);
    const int reports = countOf(from, "ProjectTab");
    const int total = qMax(1, reports + countOf(from, "CalcuData"));

    sql::Transaction tx(db);
    allowLongStatements(db, true);
    compressFaster(to);
    if (!add && countIn(to, QStringLiteral("select count(*) from projecttab")) > 0)
        throw AppError(QStringLiteral("服务器上的这个鉴定年份已有报告，没有导入任何内容。"));
    int done = 0;
    int told = -1;
    const auto step = [&] {
        // Told when the share changes: the caller may wait for another thread at each word.
        const int permille = int(qint64(++done) * 1000 / total);
        if (!progress || permille == told) return;
        told = permille;
        if (!progress(permille)) throw Stop();
    };
    ImportSummary counted;
    counted.reports = reports;
    try {
        sendTables(to, from, step, &counted);
    } catch (const Stop &) {
        return false; // the transaction is rolled back
    }
    tx.commit();
    if (summary) *summary = counted;
    if (progress) progress(1000);
    return true;
}

} // namespace serverdb
