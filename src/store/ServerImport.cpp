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
#include <QStringDecoder>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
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
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(*value);
    if (utf8.hasError()) return QStringLiteral("含有不是 UTF-8 的字节，文字已经损坏");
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
    for (const char ch : value) {
        switch (ch) {
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        default:
            line += ch;
        }
    }
}

// Thrown when the server refuses a line of a COPY: the line (1-based) and the column it names.
struct RefusedLine
{
    qint64 line = 0;
    QString column;
    QString reason;
};

// A table of the file sent to a temporary table of the server in one COPY, its rows numbered
// in the file's order (column n). Every value is checked as it is read.
class Upload
{
public:
    Upload(PGconn *conn, sqlite3 *file, const QString &fileTable, const QString &target,
           const QStringList &columns)
        : m_conn(conn), m_file(file), m_fileTable(fileTable), m_target(target), m_columns(columns)
    {
    }

    // Sends every row; `refused(n, column index, why)` names a value that cannot go, `step`
    // after each row. Throws RefusedLine when the server refuses a value.
    void send(const std::function<void(qint64, int, const QString &, sqlite3_stmt *)> &refused,
              const std::function<void()> &step)
    {
        const QString names = m_columns.join(QLatin1Char(','));
        {
            const QByteArray copy =
                QStringLiteral("copy %1 (%2) from stdin").arg(m_target, names).toUtf8();
            const Result r(PQexec(m_conn, copy.constData()), &PQclear);
            if (PQresultStatus(r.get()) != PGRES_COPY_IN)
                throw AppError(
                    QStringLiteral("导入到服务器失败：%1").arg(reasonOf(r.get(), m_conn)));
        }
        rawsqlite::Statement read(
            m_file, QStringLiteral("select %1 from %2 order by rowid").arg(names, m_fileTable),
            QStringLiteral("读取报告文件"));
        QByteArray buffer;
        QByteArray value;
        try {
            for (qint64 n = 1; read.next(); ++n) {
                for (int c = 0; c < m_columns.size(); ++c) {
                    bool isNull = false;
                    const QString why = refusalOf(read.get(), c, &value, &isNull);
                    if (!why.isEmpty()) refused(n, c, why, read.get());
                    if (c > 0) buffer += '\t';
                    appendCopyValue(buffer, value, isNull);
                }
                buffer += '\n';
                if (buffer.size() > (1 << 20)) flush(buffer);
                step();
            }
            flush(buffer);
        } catch (...) {
            // The COPY ends unfinished, and with it everything the transaction did.
            PQputCopyEnd(m_conn, "stopped");
            while (PGresult *r = PQgetResult(m_conn))
                PQclear(r);
            throw;
        }
        finish();
    }

private:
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
    QString target; // the temporary table of the server it goes to first
    QStringList columns;
    QString (*itemName)(qint64 n); // "第 n 份报告"
};

// Sends the file's table to a temporary table of the year's types in one COPY, its rows numbered
// in the file's order (column n). A value refused by the import or by the server is named with
// its row and column; nothing is imported then.
void sendTable(PGconn *to, sqlite3 *from, const TableImport &t, const std::function<void()> &step)
{
    run(to, QStringLiteral("create temp table %1 on commit drop as select %2 from %3 with no data")
                .arg(t.target, t.columns.join(QLatin1Char(',')), t.serverTable));
    run(to, QStringLiteral("alter table %1 add column n bigserial").arg(t.target));
    const int fileNo = int(t.columns.indexOf(QLatin1String("FileNo")));
    const auto refused = [&](qint64 n, int c, const QString &why, sqlite3_stmt *s) {
        throw AppError(QStringLiteral("%1（%2）不能导入：“%3”一栏%4。服务器上没有导入任何内容。")
                           .arg(t.itemName(n), shownNumber(s, fileNo), t.columns.at(c), why));
    };
    try {
        Upload(to, from, t.fileTable, t.target, t.columns).send(refused, step);
    } catch (const RefusedLine &r) {
        const QString column =
            r.column.isEmpty() ? QString()
                               : QStringLiteral("“%1”一栏：").arg(fileColumn(t.columns, r.column));
        throw AppError(QStringLiteral("%1（%2）不能导入：%3%4")
                           .arg(t.itemName(r.line), numberOnLine(from, t.fileTable, r.line), column,
                                r.reason));
    }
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
    const QStringList reportColumns = namesOf(schema::projectTabDecls());
    const QStringList rowColumns = namesOf(schema::calcuDataDecls());
    const TableImport tables[] = {
        {QStringLiteral("ProjectTab"), QStringLiteral("projecttab"),
         QStringLiteral("lumarel_import_reports"), reportColumns,
         [](qint64 n) { return QStringLiteral("第 %1 份报告").arg(n); }},
        {QStringLiteral("CalcuData"), QStringLiteral("calcudata"),
         QStringLiteral("lumarel_import_rows"), rowColumns,
         [](qint64 n) { return QStringLiteral("计算表第 %1 行").arg(n); }},
    };
    try {
        for (const TableImport &t : tables)
            sendTable(to, from, t, step);
    } catch (const Stop &) {
        return false; // the transaction is rolled back
    }
    const QString reportList = reportColumns.join(QLatin1Char(','));
    QStringList fromRows;
    for (const QString &c : rowColumns)
        fromRows << QStringLiteral("r.") + c;
    // A report without a number shows the rows filed under the empty one; each row goes to
    // every report of the file with its number, and is kept without a report where none has it.
    run(to, QStringLiteral("create temp table lumarel_imported on commit drop as with made as "
                           "(insert into projecttab (%1) select %1 from lumarel_import_reports "
                           "order by n returning rowid, coalesce(fileno, '') as f) select * "
                           "from made")
                .arg(reportList));
    run(to, QStringLiteral("insert into calcudata (report_id, %1) select i.rowid, %2 from "
                           "lumarel_import_rows r left join lumarel_imported i on i.f = r.fileno "
                           "order by r.n, i.rowid")
                .arg(rowColumns.join(QLatin1Char(',')), fromRows.join(QLatin1Char(','))));
    ImportSummary counted;
    counted.reports = reports;
    counted.rows = int(countIn(to, QStringLiteral("select count(*) from lumarel_import_rows")));
    counted.rowsWithoutReport = int(
        countIn(to, QStringLiteral("select count(*) from lumarel_import_rows r where not exists "
                                   "(select 1 from lumarel_imported i where i.f = r.fileno)")));
    tx.commit();
    if (summary) *summary = counted;
    if (progress) progress(1000);
    return true;
}

} // namespace serverdb
