/*
 * Measures lower bounds beside the program's own code: scans, counts and a save made through raw
 * SQLite; copies of a file by cp or by copy_file_range with fsync; and libpq scans, a COPY load
 * and a save against the server. Each function opens its own connection, does untimed setup or
 * warm-up first, then times only the work itself and returns milliseconds. pageFileStrings reads
 * the length-prefixed GBK strings of a page file without the program's reader.
 */
#include "Limits.h"

#include "AppError.h"
#include "Gbk.h"
#include "PageFiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtEndian>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libpq-fe.h>
#include <sqlite3.h>

namespace bench {

namespace {

class Db
{
public:
    explicit Db(const QString &path)
    {
        // Opened without SQLITE_OPEN_CREATE, so a missing file fails instead of being made empty.
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK)
            fail(QStringLiteral("open"));
        // Waits up to 2 seconds for a lock held by another connection before a step fails as busy.
        sqlite3_busy_timeout(m_db, 2000);
    }
    ~Db() { sqlite3_close_v2(m_db); }
    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;

    sqlite3_stmt *prepare(const QString &text)
    {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(m_db, text.toUtf8().constData(), -1, &s, nullptr) != SQLITE_OK)
            fail(text);
        return s;
    }
    void exec(const char *text)
    {
        if (sqlite3_exec(m_db, text, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(QString::fromUtf8(text));
    }
    // The message is taken from the connection's latest error, so fail should follow the failing
    // call directly.
    [[noreturn]] void fail(const QString &what)
    {
        throw AppError(QStringLiteral("raw SQLite: %1: %2")
                           .arg(what, QString::fromUtf8(sqlite3_errmsg(m_db))));
    }

private:
    sqlite3 *m_db = nullptr;
};

void bindText(sqlite3_stmt *s, int i, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    sqlite3_bind_text(s, i, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

// Parameters are bound as text, the first to ?1; returns the number of rows.
int step(Db &db, const QString &select, const QStringList &params, bool read)
{
    sqlite3_stmt *s = db.prepare(select);
    for (int i = 0; i < params.size(); ++i)
        bindText(s, i + 1, params.at(i));
    int rows = 0;
    int rc = 0;
    qint64 chars = 0;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        ++rows;
        // In read mode every value is converted to UTF-16 and its length summed, so each column is
        // really fetched and decoded, as a text reader would.
        if (read) {
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                sqlite3_column_text16(s, c);
                chars += sqlite3_column_bytes16(s, c);
            }
        }
    }
    sqlite3_finalize(s);
    // Any step result other than SQLITE_DONE, such as a busy database, throws after the statement
    // is finalized.
    if (rc != SQLITE_DONE) db.fail(select);
    // The character count never goes below zero, so the row count is what is returned; the sum
    // only gives the column reads a use.
    return chars >= 0 ? rows : 0;
}

} // namespace

double rawScanMs(const QString &path, const QString &select, const QStringList &params)
{
    Db db(path);
    QElapsedTimer timer;
    timer.start();
    step(db, select, params, true);
    return timer.nsecsElapsed() / 1e6;
}

int rawCount(const QString &path, const QString &select, const QStringList &params)
{
    Db db(path);
    return step(db, select, params, false);
}

double rawStoreMs(const QString &path, int row, int round)
{
    Db db(path);
    // Full sync, so the timed commit includes the wait for the disk.
    db.exec("PRAGMA synchronous=FULL");
    sqlite3_stmt *find = db.prepare(
        QStringLiteral("select rowid, FileNo from ProjectTab order by rowid limit 1 offset ?1"));
    sqlite3_bind_int(find, 1, row);
    if (sqlite3_step(find) != SQLITE_ROW) {
        sqlite3_finalize(find);
        db.fail(QStringLiteral("no row %1").arg(row));
    }
    const qint64 rowId = sqlite3_column_int64(find, 0);
    const QString fileNo =
        QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(find, 1)));
    sqlite3_finalize(find);

    sqlite3_stmt *update =
        db.prepare(QStringLiteral("update ProjectTab set LinkMan=?1 where rowid=?2"));
    sqlite3_stmt *remove = db.prepare(QStringLiteral("delete from CalcuData where FileNo=?1"));
    sqlite3_stmt *insert = db.prepare(QStringLiteral(
        "insert into "
        "CalcuData(PartNumber,BldgConstitute,ComponentName,ComponentStructure,ComponentTotal,"
        "DangerComponentNumber,correspondingFileItem,FileNo) values(?1,?2,?3,?4,?5,?6,?7,?8)"));
    QElapsedTimer timer;
    timer.start();
    // An immediate transaction takes the write lock at its start, inside the timed span.
    db.exec("BEGIN IMMEDIATE");
    bindText(update, 1, QStringLiteral("联系%1").arg(round));
    sqlite3_bind_int64(update, 2, rowId);
    bool ok = sqlite3_step(update) == SQLITE_DONE;
    bindText(remove, 1, fileNo);
    // The report's old calculation rows are removed by file number before ten new ones go in, as a
    // save replaces them.
    ok = ok && sqlite3_step(remove) == SQLITE_DONE;
    for (int i = 0; ok && i < 10; ++i) {
        const QStringList cells{QString::number(i + 1),          QStringLiteral("上部承重结构"),
                                QStringLiteral("承重墙"),        QStringLiteral("砌体"),
                                QString::number(20 + round % 7), QString::number(i % 3),
                                QStringLiteral("5.3.2-1"),       fileNo};
        for (int c = 0; c < cells.size(); ++c)
            bindText(insert, c + 1, cells.at(c));
        ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
    }
    // Without a commit on failure, the open transaction is rolled back when the connection closes.
    if (ok) db.exec("COMMIT");
    const double ms = timer.nsecsElapsed() / 1e6;
    sqlite3_finalize(update);
    sqlite3_finalize(remove);
    sqlite3_finalize(insert);
    // Statements are finalized before failing, and the time of a failed save is never returned.
    if (!ok) db.fail(QStringLiteral("store"));
    return ms;
}

double cpMs(const QString &source, const QString &target, bool keep)
{
    QFile::remove(target);
    QElapsedTimer timer;
    timer.start();
    // Runs the system cp, so process start-up is part of the timing.
    const int rc = QProcess::execute(QStringLiteral("cp"), {source, target});
    const double ms = timer.nsecsElapsed() / 1e6;
    if (rc != 0) throw AppError(QStringLiteral("cp %1 %2 failed").arg(source, target));
    // With keep false the copy is deleted after timing; with keep true it stays for the caller.
    if (!keep) QFile::remove(target);
    return ms;
}

void syncFile(const QString &path)
{
    // A read-only descriptor is enough for fsync to flush the file's data.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!ok) throw AppError(QStringLiteral("fsync %1 failed").arg(path));
}

double copySyncMs(const QString &source, const QString &target)
{
    QFile::remove(target);
    QElapsedTimer timer;
    timer.start();
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    // O_EXCL after removing the target, so the copy always goes into a new file.
    const int out = ::open(QFile::encodeName(target).constData(),
                           O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    bool ok = in >= 0 && out >= 0;
    struct stat st = {};
    ok = ok && ::fstat(in, &st) == 0;
    off_t left = ok ? st.st_size : 0;
    while (ok && left > 0) {
        // copy_file_range may copy less than asked, so the loop repeats until the file size is
        // used up; a return of 0 before that counts as failure.
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(left), 0);
        ok = n > 0;
        left -= n > 0 ? n : 0;
    }
    // fsync is timed with the copy, so the result includes writing the data to disk.
    ok = ok && ::fsync(out) == 0;
    const double ms = timer.nsecsElapsed() / 1e6;
    // The copy leaves none of its pages in memory: gigabytes of them would push the program's
    // own code and data out of memory just before its turn.
    if (ok) (void)::posix_fadvise(out, 0, 0, POSIX_FADV_DONTNEED);
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    // The copy is always deleted, whether it succeeded or not.
    QFile::remove(target);
    if (!ok) throw AppError(QStringLiteral("copy_file_range %1 %2 failed").arg(source, target));
    return ms;
}

namespace {

class Pg
{
public:
    explicit Pg(const QByteArray &conninfo) : m_conn(PQconnectdb(conninfo.constData()))
    {
        if (PQstatus(m_conn) != CONNECTION_OK) fail(QStringLiteral("connect"));
    }
    ~Pg() { PQfinish(m_conn); }
    Pg(const Pg &) = delete;
    Pg &operator=(const Pg &) = delete;

    PGconn *conn() const { return m_conn; }
    using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;
    // Runs a statement that gives `expected` (no rows to give back by default).
    void exec(const char *text, ExecStatusType expected = PGRES_COMMAND_OK)
    {
        PGresult *r = PQexec(m_conn, text);
        const ExecStatusType status = PQresultStatus(r);
        PQclear(r);
        // A statement that returns rows also counts as success when only a command result was
        // expected.
        if (status != expected && !(expected == PGRES_COMMAND_OK && status == PGRES_TUPLES_OK))
            fail(QString::fromUtf8(text));
    }
    // Runs a statement that gives rows.
    Result runText(const QString &text)
    {
        Result r(PQexec(m_conn, text.toUtf8().constData()), &PQclear);
        // A result without rows throws too, so callers may read row 0 at once.
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) < 1) fail(text);
        return r;
    }
    void prepare(const char *name, const QString &text)
    {
        // Parameter types are left to the server to infer from the statement.
        check(PQprepare(m_conn, name, text.toUtf8().constData(), 0, nullptr), name);
    }
    // Runs a prepared statement with text values; gives its rows (the caller clears them).
    PGresult *run(const char *name, const QList<QByteArray> &values)
    {
        QVector<const char *> pointers;
        for (const QByteArray &v : values)
            pointers << v.constData();
        PGresult *r = PQexecPrepared(m_conn, name, int(values.size()), pointers.constData(),
                                     nullptr, nullptr, 0);
        const ExecStatusType status = PQresultStatus(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            PQclear(r);
            fail(QString::fromUtf8(name));
        }
        return r;
    }
    // Always clears the result, then throws on an error status.
    void check(PGresult *r, const char *what)
    {
        const ExecStatusType status = PQresultStatus(r);
        PQclear(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(QString::fromUtf8(what));
    }
    [[noreturn]] void fail(const QString &what)
    {
        throw AppError(QStringLiteral("raw libpq: %1: %2")
                           .arg(what, QString::fromUtf8(PQerrorMessage(m_conn))));
    }

private:
    PGconn *m_conn;
};

// Every value of the result touched: its length and its first byte.
qint64 touch(const PGresult *r)
{
    qint64 sum = 0;
    const int rows = PQntuples(r);
    const int columns = PQnfields(r);
    for (int row = 0; row < rows; ++row) {
        for (int c = 0; c < columns; ++c)
            sum += PQgetlength(r, row, c) + static_cast<unsigned char>(*PQgetvalue(r, row, c));
    }
    return sum;
}

} // namespace

double rawServerScanMs(const QByteArray &conninfo, const QString &select, bool rowByRow)
{
    Pg db(conninfo);
    const QByteArray text = select.toUtf8();
    // The tables' descriptions read by the new server process first, as the program's
    // connection has read them before it reads the list.
    db.check(
        PQexec(db.conn(),
               (QStringLiteral("select * from (%1) s limit 1").arg(select)).toUtf8().constData()),
        "warm-up");
    qint64 sum = 0;
    QElapsedTimer timer;
    timer.start();
    if (rowByRow) {
        // Single-row mode must be set right after sending and before the first result is read.
        if (!PQsendQuery(db.conn(), text.constData()) || !PQsetSingleRowMode(db.conn()))
            db.fail(select);
        bool ok = true;
        // Each row arrives as its own result, followed by a final empty TUPLES_OK result and then
        // null.
        while (PGresult *r = PQgetResult(db.conn())) {
            const ExecStatusType status = PQresultStatus(r);
            ok = ok && (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK);
            sum += touch(r);
            PQclear(r);
        }
        if (!ok) db.fail(select);
    } else {
        PGresult *r = PQexec(db.conn(), text.constData());
        const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
        sum += touch(r);
        PQclear(r);
        if (!ok) db.fail(select);
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    // The sum is never negative, so the time is returned; the sum only gives the value reads a
    // use.
    return sum >= 0 ? ms : 0;
}

namespace {

// One table of the file into a plain copy of the server's table, in one COPY.
void copyTable(Pg &db, sqlite3 *file, const QString &fileTable, const QString &serverTable,
               const QString &schema)
{
    const QString target = QStringLiteral("lumarel_bench_raw_") + fileTable.toLower();
    QStringList names;
    {
        // Server columns in their stored order, without the three bookkeeping columns that the
        // file's tables do not hold.
        Pg::Result columns(db.runText(
            QStringLiteral("select string_agg(attname, ',' order by attnum) from pg_attribute "
                           "where attrelid = '%1.%2'::regclass and attnum > 0 and not "
                           "attisdropped and attname not in ('rowid', 'row_version', "
                           "'report_id')")
                .arg(schema, serverTable)));
        // The same names select the file's columns, so every listed column must exist in the file
        // table under that name.
        names = QString::fromUtf8(PQgetvalue(columns.get(), 0, 0)).split(QLatin1Char(','));
    }
    const QString list = names.join(QLatin1Char(','));
    // With no data, only the columns and their types are copied; the new table has none of the
    // source's constraints, indexes or triggers.
    db.exec(QStringLiteral("create table %1 as select %2 from %3.%4 with no data")
                .arg(target, list, schema, serverTable)
                .toUtf8()
                .constData());
    // After this the connection is in COPY mode and takes only copy data until PQputCopyEnd.
    db.exec(QStringLiteral("copy %1 (%2) from stdin").arg(target, list).toUtf8().constData(),
            PGRES_COPY_IN);
    sqlite3_stmt *read = nullptr;
    const QByteArray select =
        QStringLiteral("select %1 from %2 order by rowid").arg(list, fileTable).toUtf8();
    if (sqlite3_prepare_v2(file, select.constData(), -1, &read, nullptr) != SQLITE_OK)
        db.fail(QStringLiteral("read %1").arg(fileTable));
    QByteArray buffer;
    while (sqlite3_step(read) == SQLITE_ROW) {
        for (int c = 0; c < int(names.size()); ++c) {
            if (c > 0) buffer += '\t';
            if (sqlite3_column_type(read, c) == SQLITE_NULL) {
                // \N is COPY's text form of NULL.
                buffer += "\\N";
                continue;
            }
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(read, c));
            for (const char *ch = text; *ch; ++ch) {
                // Backslash, tab, newline and carriage return are escaped, so a field's text
                // cannot end the field or the row early.
                if (*ch == '\\' || *ch == '\t' || *ch == '\n' || *ch == '\r') buffer += '\\';
                buffer += *ch == '\t' ? 't' : *ch == '\n' ? 'n' : *ch == '\r' ? 'r' : *ch;
            }
        }
        buffer += '\n';
        // Data is sent in pieces of just over 1 MiB, so the buffer never holds a whole table.
        if (buffer.size() > (1 << 20)) {
            if (PQputCopyData(db.conn(), buffer.constData(), int(buffer.size())) != 1)
                db.fail(QStringLiteral("copy"));
            buffer.clear();
        }
    }
    sqlite3_finalize(read);
    // The last, partial piece is sent even when empty, then the end of the copy.
    if (PQputCopyData(db.conn(), buffer.constData(), int(buffer.size())) != 1 ||
        PQputCopyEnd(db.conn(), nullptr) != 1)
        db.fail(QStringLiteral("copy"));
    // The copy's outcome arrives as results after the end; each is checked, and an error throws.
    while (PGresult *r = PQgetResult(db.conn()))
        db.check(r, "copy");
}

} // namespace

double rawServerCopyMs(const QByteArray &conninfo, const QString &path, const QString &schema)
{
    Pg db(conninfo);
    sqlite3 *file = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &file, SQLITE_OPEN_READONLY,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(file);
        throw AppError(QStringLiteral("raw copy: cannot open %1").arg(path));
    }
    // Closes the file on every way out, including a throw from copyTable.
    const struct Close
    {
        sqlite3 *file;
        ~Close() { sqlite3_close(file); }
    } close{file};
    // Tables left by an interrupted run are dropped before timing.
    db.exec("drop table if exists lumarel_bench_raw_projecttab, lumarel_bench_raw_calcudata");
    QElapsedTimer timer;
    timer.start();
    // Both tables load in one transaction, and the commit is timed.
    db.exec("begin");
    copyTable(db, file, QStringLiteral("ProjectTab"), QStringLiteral("projecttab"), schema);
    copyTable(db, file, QStringLiteral("CalcuData"), QStringLiteral("calcudata"), schema);
    db.exec("commit");
    const double ms = timer.nsecsElapsed() / 1e6;
    // The load tables are dropped again after timing.
    db.exec("drop table lumarel_bench_raw_projecttab, lumarel_bench_raw_calcudata");
    return ms;
}

double rawServerStoreMs(const QByteArray &conninfo, const QString &schema, qint64 rowId, int round,
                        bool calcuRows)
{
    Pg db(conninfo);
    db.prepare(
        "update",
        QStringLiteral("update %1.projecttab set linkman = $1 where rowid = $2").arg(schema));
    db.prepare("find",
               QStringLiteral("select fileno from %1.projecttab where rowid = $1").arg(schema));
    // A report's rows are its own, by its row id, as the program stores them.
    db.prepare("delete",
               QStringLiteral("delete from %1.calcudata where report_id = $1").arg(schema));
    db.prepare("insert", QStringLiteral("insert into %1.calcudata (partnumber, bldgconstitute, "
                                        "componentname, componentstructure, componenttotal, "
                                        "dangercomponentnumber, correspondingfileitem, fileno, "
                                        "report_id) values ($1, $2, $3, $4, $5, $6, $7, $8, $9)")
                             .arg(schema));
    const QByteArray id = QByteArray::number(rowId);
    // The report's file number is read untimed, for the new rows.
    PGresult *found = db.run("find", {id});
    if (PQntuples(found) != 1) {
        PQclear(found);
        db.fail(QStringLiteral("no row %1").arg(rowId));
    }
    const QByteArray fileNo(PQgetvalue(found, 0, 0));
    PQclear(found);

    // Begin, the LinkMan update and, when calcuRows is set, the replacement of the ten rows,
    // ending with `end`.
    const auto transaction = [&](const char *end) {
        db.exec("begin");
        PQclear(db.run("update", {QStringLiteral("联系%1").arg(round).toUtf8(), id}));
        if (calcuRows) {
            PQclear(db.run("delete", {id}));
            for (int i = 0; i < 10; ++i)
                PQclear(db.run("insert",
                               {QByteArray::number(i + 1), QStringLiteral("上部承重结构").toUtf8(),
                                QStringLiteral("承重墙").toUtf8(), QStringLiteral("砌体").toUtf8(),
                                QByteArray::number(20 + round % 7), QByteArray::number(i % 3),
                                "5.3.2-1", fileNo, id}));
        }
        db.exec(end);
    };
    // Once undone first: a new connection's server process reads the tables' descriptions and
    // compiles the trigger functions at its first write, which a window's connection did long
    // before its Save.
    transaction("rollback");
    QElapsedTimer timer;
    timer.start();
    transaction("commit");
    return timer.nsecsElapsed() / 1e6;
}

QStringList pageFileStrings(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw AppError(QStringLiteral("cannot read %1").arg(path));
    const QByteArray bytes = f.readAll();
    // Returns -1 when fewer than four bytes are left, which the loop treats as the end.
    const auto int32At = [&](qsizetype at) {
        return at + 4 <= bytes.size() ? qFromLittleEndian<qint32>(bytes.constData() + at) : -1;
    };
    // The header's int32 kind starts at offset 2; a cover page has four more header bytes after it
    // than other pages.
    qsizetype at = 2;
    const int kind = int32At(at);
    at += kind == CoverPageKind ? 8 : 4;
    QStringList strings;
    while (at + 4 <= bytes.size()) {
        const int n = int32At(at);
        at += 4;
        // A negative length or one running past the end of the file stops reading, keeping the
        // strings read so far.
        if (n < 0 || at + n > bytes.size()) break;
        strings << gbk::decode(bytes.mid(at, n));
        at += n;
    }
    return strings;
}

} // namespace bench
