#pragma once

#include "CalcuRow.h"
#include "ReportGrading.h"
#include "ReportPhotos.h"
#include "Sql.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

#include <optional>

class CalcuPlaces;
class Dataset;

// Loading and storing a report's calculation rows (table CalcuData) on an open report database.
namespace reportstore {

using calcudata::CalcuRow;
using calcudata::CalcuRows;

// Longest text of any CalcuData column, in characters (code points, sql::textLength).
constexpr int CalcuTextLimit = 20;

// What was stored under a report number when a window loaded (or last stored) its rows. A store
// that finds anything else there refuses with ConflictError rather than overwrite rows another
// window or program stored meanwhile.
struct CalcuSnapshot
{
    QString fileNo;
    QByteArray digest;    // of the stored rows in stored order; empty = nothing known (new report)
    qint64 reportId = -1; // on a server: the report whose own rows these are
    bool blank = false;   // the rows held nothing but their numbers
    bool isKnown() const { return !digest.isEmpty(); }
};

// The rows stored under the report number, in stored order, renumbered 1..n; one empty row
// numbered 1 when none is stored. A null number reads as the empty number. Fills `snapshot`
// when given. Throws AppError on a database failure.
CalcuRows LoadCalcuRows(const QSqlDatabase &db, const QString &fileNo,
                        CalcuSnapshot *snapshot = nullptr);

// Replaces the rows stored under the report number by `rows` (every row, empty ones too).
// All or nothing: the delete and the inserts run under one savepoint, so the call is atomic on
// its own and nests inside a transaction the caller already holds (which it then neither
// commits nor ends). Texts longer than CalcuTextLimit are refused before anything is written.
// Throws AppError naming the column or carrying the database's reason.
void SaveCalcuRows(const QSqlDatabase &db, const QString &fileNo, const CalcuRows &rows);

// The same for a report whose rows were loaded as `loaded`: first checks that the rows under
// loaded.fileNo are still as loaded (ConflictError if not) and, when the report number changed,
// moves the rows: those under the old number go, `rows` are stored under the new one. Returns
// the snapshot of what is now stored (the caller keeps it once its transaction is committed).
// An unknown `loaded` (a new report) checks and moves nothing. Under the empty number nothing is
// stored: blank rows are left unwritten (an unknown snapshot is returned), others are refused.
// Rows stored exactly as `rows` already (the digest of `loaded`, checked) are left as they are.
// `select`, when given, is a kept statement of selectRows() on `db` to read the rows through.
CalcuSnapshot SaveCalcuRows(const QSqlDatabase &db, const QString &fileNo, const CalcuRows &rows,
                            const CalcuSnapshot &loaded);
CalcuSnapshot SaveCalcuRows(const QSqlDatabase &db, const QString &fileNo, const CalcuRows &rows,
                            const CalcuSnapshot &loaded, sql::Statement *select);

// Renames the rows stored under `from` to `to`, in one transaction (a savepoint, as above). A
// `to` longer than CalcuTextLimit is refused before anything is written. With a known snapshot
// of `from`, the rows must still be as loaded (ConflictError), and the snapshot follows the
// rows. Throws AppError with the reason.
void RenameCalcuRows(const QSqlDatabase &db, const QString &from, const QString &to,
                     CalcuSnapshot *snapshot = nullptr);

// What load() reads of a report on a server besides its row: its calculation rows (the
// snapshot's number is the row's, filled in by load()) and how it is graded.
struct ReadAlong
{
    CalcuRows rows;
    CalcuSnapshot snapshot;
    reportgrading::Grading grading;
};

// Reads ReadAlong on a server connection as load() reads it, its statements kept (a server
// prepares each statement in a round trip of its own): for reading reports ahead on another
// connection. Throws AppError with the reason.
class AlongReader
{
public:
    ReadAlong read(const QSqlDatabase &db, qint64 reportId);

private:
    std::optional<sql::Statement> m_select;
    reportgrading::Reader m_grading;
};

// A report window's store of "its report": the row of a report dataset together with the
// report's calculation rows, one transaction, nothing overwritten that another window or
// program stored since the window loaded it.
class ReportStore
{
public:
    // The calculation rows of the report the dataset stands on (its stored FileNo), remembered
    // as loaded. Call whenever the dataset has read its row (another report shown, reload).
    CalcuRows load(Dataset &reports);
    // The same, with what was read ahead on another connection together with the row the
    // dataset took (on a server): nothing more is read.
    CalcuRows load(Dataset &reports, std::optional<ReadAlong> readAhead);
    // Posts the dataset's pending row (or only checks it, in browse state) and stores `rows`
    // under the row's FileNo in the same transaction. When the report number changed since
    // loading, the rows move from the old number to the new one. Refusals and failures throw
    // (ConflictError when the row or its calculation rows changed elsewhere; AppError when the
    // row was positioned afresh since the last load()); then nothing is written and the dataset
    // keeps its state and buffer. A new row (insert state) needs no load().
    void store(Dataset &reports, const CalcuRows &rows);
    // The same, also writing how the report is graded when `grading` differs from what was
    // loaded (checked, as the rows are, to be still as loaded).
    void store(Dataset &reports, const CalcuRows &rows,
               const std::optional<reportgrading::Grading> &grading,
               const std::optional<reportphotos::Photos> &photos = std::nullopt);
    // How the report was graded when load() read it (or store() left it).
    const reportgrading::Grading &loadedGrading() const { return m_grading; }
    // The report's photos (without bytes), read when first asked after load() and remembered
    // as loaded; store() compares what it is given with them.
    reportphotos::Photos loadPhotos(Dataset &reports);
    // Nothing is known any more.
    void forget();
    // Lets go of the statements kept on the dataset's connection (which is to be opened
    // afresh), keeping what was loaded.
    void forgetStatements() const;
    const CalcuSnapshot &loaded() const { return m_loaded; }
    // Where a file without an index keeps each number's rows; load() reads them there while
    // they are known to hold (null: none).
    void setPlaces(CalcuPlaces *places) { m_places = places; }

    // What was loaded is only used for the very row it was loaded with: the report's row id, and
    // the dataset's load serial (any reread of the row, refresh included, needs a new load()).
    bool isCurrent(const Dataset &reports) const;

private:
    // The select of a report's rows, prepared once on the dataset's connection and kept: a
    // database server prepares each statement in a round trip of its own.
    sql::Statement &select(const Dataset &reports) const;
    // The rows read through the places; none when they do not hold now.
    std::optional<CalcuRows> loadPlaced(Dataset &reports, const QString &fileNo);

    qint64 m_rowId = -1;
    quint64 m_serial = 0;
    CalcuSnapshot m_loaded;
    reportgrading::Grading m_grading;
    mutable reportgrading::Reader m_gradingReader;
    std::optional<reportphotos::Photos> m_photos; // none until asked
    mutable std::optional<sql::Statement> m_select;
    CalcuPlaces *m_places = nullptr;
    mutable std::optional<sql::Statement> m_placedSelect;
};

} // namespace reportstore
