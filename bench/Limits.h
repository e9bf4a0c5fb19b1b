#pragma once

#include <QString>
#include <QStringList>

// The physical limits the program's operations are held against, measured with SQLite's own
// C interface (no Qt, no checks) and with the system's cp.
namespace bench {

// Milliseconds to step through every row of `select` (texts read as UTF-16, as the program
// needs them), binding ?1.. to `params`.
double rawScanMs(const QString &path, const QString &select, const QStringList &params = {});
// Number of rows the statement gives.
int rawCount(const QString &path, const QString &select, const QStringList &params = {});

// Milliseconds of one fsync'd transaction (synchronous=FULL, rollback journal) of the statements
// one store of a report runs: the changed column of its row, its ten calculation rows deleted and
// inserted again. Changes the report at `row` (0-based in rowid order).
double rawStoreMs(const QString &path, int row, int round);

// Waits until the file is on the disk: a working copy the benchmark just made would otherwise
// be written back while the program is timed on it, which no user's file is.
void syncFile(const QString &path);

// Milliseconds for `cp source target`; the target is removed afterwards unless keep.
double cpMs(const QString &source, const QString &target, bool keep = false);

// Milliseconds to copy source to a new target in this process with copy_file_range and fsync
// it, as a copy must be before it may replace anything; the target is removed afterwards.
double copySyncMs(const QString &source, const QString &target);

// The same limits on the office's database server, through libpq (no Qt, no checks), on a
// connection of their own made before the clock starts; `conninfo` as PQconnectdb takes it.
// Milliseconds to fetch every row of `select` and touch each value; whole results
// (PQexec) or row by row (single-row mode).
double rawServerScanMs(const QByteArray &conninfo, const QString &select, bool rowByRow = false);
// Milliseconds of one transaction on the server: begin; LinkMan of the report with row id
// `rowId` in the `schema`'s projecttab set to a new bound value (and, with calcuRows, its ten
// calculation rows deleted and inserted again, as a store of the report writes them); commit.
double rawServerStoreMs(const QByteArray &conninfo, const QString &schema, qint64 rowId, int round,
                        bool calcuRows);

// Milliseconds to send every report and calculation row of the report database at `path` to
// the server in one COPY per table, into plain tables of the `schema`'s types (no triggers, no
// indexes), and commit: the rows read from the file, written as COPY's text, nothing checked.
// The tables are dropped afterwards.
double rawServerCopyMs(const QByteArray &conninfo, const QString &path, const QString &schema);

// The strings of a page file (AppDir/Temp/<n>.Tmp), decoded.
QStringList pageFileStrings(const QString &path);

} // namespace bench
