#include "ServerDatabase.h"

#include "AppError.h"
#include "RawSqlite.h"
#include "Responsive.h"
#include "Schema.h"

#include <QHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

namespace serverdb {

namespace {

// Thrown by a progress step to stop the import.
struct Stop
{
};

PGconn *connectionOf(const QSqlDatabase &db)
{
    const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
    // Qt's driver names the handle by the struct behind libpq's typedef.
    if (!v.isValid() ||
        (qstrcmp(v.typeName(), "pg_conn*") != 0 && qstrcmp(v.typeName(), "PGconn*") != 0))
        throw AppError(
            QStringLiteral("导入到服务器失败：连接不是 PostgreSQL 数据库服务器的连接。"));
    return *static_cast<PGconn *const *>(v.constData());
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

// One row's values as the server's text parameters, each bound, never written into a statement.
struct Params
{
    std::vector<QByteArray> bytes;
    std::vector<bool> null;

    void clear(std::size_t n)
    {
        bytes.assign(n, QByteArray());
        null.assign(n, false);
    }
};

// An insert prepared once on the server and run with each row's values bound.
class Insert
{
public:
    // Each import's statements are named afresh: after a failed import the transaction is
    // aborted and they cannot be deallocated until it ends.
    Insert(PGconn *conn, const char *name, const QString &text, int params)
        : m_conn(conn), m_name(QByteArray(name) + '_' + QByteArray::number(++s_made)),
          m_params(params)
    {
        const QByteArray utf8 = text.toUtf8();
        const Result r(PQprepare(conn, m_name.constData(), utf8.constData(), params, nullptr),
                       &PQclear);
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK)
            throw AppError(QStringLiteral("导入到服务器失败：%1").arg(reasonOf(r.get(), conn)));
    }
    ~Insert()
    {
        const QByteArray statement = QByteArray("deallocate ") + m_name;
        PQclear(PQexec(m_conn, statement.constData()));
    }
    Insert(const Insert &) = delete;
    Insert &operator=(const Insert &) = delete;

    // Runs the insert; the first value it returns (the new row's id), or -1. Throws AppError
    // with the server's reason.
    qint64 run(const Params &p) const
    {
        std::vector<const char *> values(std::size_t(m_params), nullptr);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = p.null.at(i) ? nullptr : p.bytes.at(i).constData();
        const Result r(PQexecPrepared(m_conn, m_name.constData(), m_params, values.data(), nullptr,
                                      nullptr, 0),
                       &PQclear);
        const ExecStatusType status = PQresultStatus(r.get());
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
            throw AppError(reasonOf(r.get(), m_conn));
        if (status == PGRES_TUPLES_OK && PQntuples(r.get()) > 0 && !PQgetisnull(r.get(), 0, 0))
            return QByteArray(PQgetvalue(r.get(), 0, 0)).toLongLong();
        return -1;
    }

private:
    PGconn *m_conn;
    QByteArray m_name;
    int m_params;
    static inline std::atomic<int> s_made{0};
};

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

// One pass of an import: the file, the server and the progress of both tables.
struct Import
{
    sqlite3 *from;
    PGconn *to;
    std::function<void()> step; // after each row
    ImportSummary counted;
    // The imported reports by number: a file files calculation rows under it.
    QHash<QByteArray, QList<qint64>> byNumber;

    void reports();
    void rows();
};

// "$1,$2,…" for `n` parameters.
QString marksFor(qsizetype n)
{
    QStringList marks;
    for (qsizetype i = 1; i <= n; ++i)
        marks << QStringLiteral("$%1").arg(i);
    return marks.join(QLatin1Char(','));
}

void Import::reports()
{
    const QStringList columns = namesOf(schema::projectTabDecls());
    const int fileNo = int(columns.indexOf(QLatin1String("FileNo")));
    const Insert insert(to, "lumarel_import_report",
                        QStringLiteral("insert into projecttab (%1) values (%2) returning rowid")
                            .arg(columns.join(QLatin1Char(',')), marksFor(columns.size())),
                        int(columns.size()));
    rawsqlite::Statement read(from,
                              QStringLiteral("select %1 from ProjectTab order by rowid")
                                  .arg(columns.join(QLatin1Char(','))),
                              QStringLiteral("读取报告文件"));
    Params p;
    for (int n = 1; read.next(); ++n) {
        p.clear(std::size_t(columns.size()));
        for (int c = 0; c < columns.size(); ++c) {
            bool isNull = false;
            const QString why = refusalOf(read.get(), c, &p.bytes[std::size_t(c)], &isNull);
            p.null[std::size_t(c)] = isNull;
            if (!why.isEmpty())
                throw AppError(QStringLiteral("第 %1 份报告（%2）不能导入：“%3”一栏%4。"
                                              "服务器上没有导入任何内容。")
                                   .arg(n)
                                   .arg(shownNumber(read.get(), fileNo), columns.at(c), why));
        }
        qint64 id = -1;
        try {
            id = insert.run(p);
        } catch (const AppError &e) {
            throw AppError(QStringLiteral("第 %1 份报告（%2）不能导入：%3")
                               .arg(n)
                               .arg(shownNumber(read.get(), fileNo), e.message()));
        }
        // A report without a number shows the rows filed under the empty one.
        const auto at = std::size_t(fileNo);
        byNumber[p.null[at] ? QByteArray() : p.bytes[at]].append(id);
        ++counted.reports;
        step();
    }
}

// Each calculation row goes to every report of the file that showed it (its number's), and is
// kept without a report where none has its number, as the file kept it.
void Import::rows()
{
    const QStringList columns = namesOf(schema::calcuDataDecls());
    const Insert insert(to, "lumarel_import_row",
                        QStringLiteral("insert into calcudata (report_id,%1) values (%2)")
                            .arg(columns.join(QLatin1Char(',')), marksFor(columns.size() + 1)),
                        int(columns.size()) + 1);
    rawsqlite::Statement read(from,
                              QStringLiteral("select %1 from CalcuData order by rowid")
                                  .arg(columns.join(QLatin1Char(','))),
                              QStringLiteral("读取报告文件"));
    const int fileNo = int(columns.indexOf(QLatin1String("FileNo")));
    Params p;
    for (int n = 1; read.next(); ++n) {
        p.clear(std::size_t(columns.size()) + 1);
        for (int c = 0; c < columns.size(); ++c) {
            bool isNull = false;
            const QString why = refusalOf(read.get(), c, &p.bytes[std::size_t(c) + 1], &isNull);
            p.null[std::size_t(c) + 1] = isNull;
            if (!why.isEmpty())
                throw AppError(QStringLiteral("计算表第 %1 行（%2）不能导入：“%3”一栏%4。"
                                              "服务器上没有导入任何内容。")
                                   .arg(n)
                                   .arg(shownNumber(read.get(), fileNo), columns.at(c), why));
        }
        // Rows under a null number belong to no report: the file shows them to none.
        const auto at = std::size_t(fileNo) + 1;
        const QList<qint64> owners = p.null[at] ? QList<qint64>() : byNumber.value(p.bytes[at]);
        try {
            p.null[0] = owners.isEmpty();
            if (owners.isEmpty()) {
                insert.run(p);
                ++counted.rowsWithoutReport;
            }
            for (const qint64 owner : owners) {
                p.bytes[0] = QByteArray::number(owner);
                insert.run(p);
            }
        } catch (const AppError &e) {
            throw AppError(QStringLiteral("计算表第 %1 行（%2）不能导入：%3")
                               .arg(n)
                               .arg(shownNumber(read.get(), fileNo), e.message()));
        }
        ++counted.rows;
        step();
    }
}

} // namespace

bool importFile(const QString &path, const QSqlDatabase &db, bool add,
                const std::function<bool(int)> &progress, ImportSummary *summary)
{
    const sql::Connection file = sql::Connection::openSqlite(
        path, QStringLiteral("import"), QStringLiteral("QSQLITE_OPEN_READONLY"),
        QStringLiteral("打开报告文件"));
    Import import{rawsqlite::handleOf(file.database()), connectionOf(db), {}, {}, {}};
    const int total =
        qMax(1, countOf(import.from, "ProjectTab") + countOf(import.from, "CalcuData"));

    sql::Transaction tx(db);
    {
        QSqlQuery held = sql::exec(db, QStringLiteral("select count(*) from projecttab"));
        if (!add && held.next() && held.value(0).toLongLong() > 0)
            throw AppError(QStringLiteral("服务器上的这个鉴定年份已有报告，没有导入任何内容。"));
    }
    int done = 0;
    import.step = [&] { ++done;
    responsive::tick();
    if (progress && !progress(int(qint64(done) * 1000 / total))) throw Stop();
};
try {
    import.reports();
    import.rows();
} catch (const Stop &) {
    return false; // the transaction is rolled back
}
tx.commit();
if (summary) *summary = import.counted;
if (progress) progress(1000);
return true;
} // namespace serverdb

} // namespace serverdb
