#pragma once

#include "Sql.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QVector>

#include <functional>
#include <future>
#include <optional>

// A dataset over one table: the rows a selection (table, condition, order) names, in its order,
// a current position and a buffer for the current row in browse, edit or insert state.
// Only the row ids are held; the current row is read on demand, so moving is O(1) whatever the
// number of rows. Moving to another row first stores a row in edit or insert state.
// The table's declared column types are enforced on storing: a text longer than varchar(n)
// characters (code points, sql::textLength), or a value that is no number for a float or int
// column, is refused with an AppError naming the column, and nothing is written.
// Columns are read and written by name; generated and hidden columns are left alone.
//
// Several connections (two report windows on one file, other programs) may change the table
// under a dataset. Storing is optimistic: an update or delete first checks, inside its
// transaction, that the row still holds what was loaded (the row id alone proves nothing:
// SQLite reuses it after a delete). If not, ConflictError is thrown, nothing is written and the
// dataset keeps its state and buffer; refresh() then shows what the table holds now.
//
// On a database server (QPSQL) the table has the same columns, named in lower case, each
// carrying the declaration of the file's column as its comment ("FileNo varchar(20)"), which
// gives the dataset the names and checks of the file; columns without one are not ours. The row
// id is the column rowid, and a row_version the server raises on every update makes the check
// of a row as loaded; the row is locked while it is checked and written.
class Dataset
{
public:
    enum class State
    {
        Inactive,
        Browse,
        Edit,
        Insert
    };
    enum class Kind
    {
        Text,
        Integer,
        Float,
        DateTime,
        Other
    };

    struct Column
    {
        QString name;
        QString declaredType;
        Kind kind = Kind::Other;
        int maxLength = 0; // characters, 0 = unlimited
        QString sqlName;   // how statements name it
    };

    explicit Dataset(QString connectionName);

    // The rows to read and the named parameters their condition uses (":name" in its text).
    void setSelection(sql::Selection rows);
    const sql::Selection &selection() const { return m_selection; }
    void setParameter(const QString &name, const QVariant &value);
    void clearParameters() { m_params.clear(); }

    void open(); // positions on the first row; throws AppError
    // The same, reading `alsoColumns` of every row in the same pass over the table and handing
    // each row (row id first, then those columns) to eachRow, in the dataset's order: a list
    // filled this way costs no second pass over a large table.
    void open(const QString &alsoColumns, const std::function<void(const QSqlQuery &)> &eachRow);
    // Starts reading the row ids the next open() needs on a thread and a read-only connection
    // of their own, so that the caller goes on meanwhile (building a window). `stillSame` (run
    // on that thread) tells whether `path` still names the file this dataset's connection has
    // open. open() reads the ids itself when this failed or its statement is another one.
    void readRowIdsAhead(const QString &path, std::function<bool()> stillSame);
    void close(); // drops a pending row
    // Lets go of the statements prepared on the connection (which was opened afresh), keeping
    // the rows, position and buffer.
    void forgetStatements();
    // Reads and writes through another connection from now on (after forgetStatements()).
    void setConnectionName(const QString &name) { m_connection = name; }
    bool isOpen() const { return m_state != State::Inactive; }
    State state() const { return m_state; }
    QSqlDatabase database() const;
    const QString &tableName() const { return m_table; }
    const QVector<Column> &columns() const { return m_columns; }

    int recordCount() const { return m_ids.size(); }
    bool isEmpty() const { return m_ids.isEmpty(); }
    // 1-based position of the current row; 0 when there is none.
    int recNo() const;
    bool bof() const { return m_bof; }
    bool eof() const { return m_eof; }

    // Moves (each stores a pending row first, and throws if that fails).
    void first();
    void prior();
    void next();
    void last();
    void moveTo(int index); // 0-based, clamped into the rows
    void moveBy(int delta);

    // A new empty row after the last row (append) or before the current one (insert).
    void append();
    void insert();
    void edit();
    // Whether a server's row is written (its version raised) when none of its columns changed.
    enum class Write
    {
        IfChanged,
        Always // rows of other tables that belong to it change
    };
    // Stores the pending row. `alsoDo` runs in the same transaction, after the row is written
    // (for rows of other tables that belong to it; postingRowId() names the row meanwhile); if
    // anything fails, nothing is stored and the dataset keeps its state. On a server, a row
    // stored without `alsoDo` is one statement that commits by itself.
    void post(const std::function<void()> &alsoDo = {}, Write write = Write::IfChanged);
    // While post() runs `alsoDo`: the id of the row being stored (a new row's too).
    qint64 postingRowId() const { return m_postingId; }
    void cancel();
    // Deletes the current row from the table; ConflictError when it changed since it was loaded.
    // `alsoDo` runs in the same transaction (postingRowId() names the row) for rows of other
    // tables that go with it.
    void remove(const std::function<void()> &alsoDo = {});

    // What refresh() found of the row that was current.
    enum class RowStatus
    {
        Unchanged,
        Changed,
        Gone
    };
    // Reads the row ids again and the current row, dropping a pending row (its edits are lost:
    // the caller keeps what it wants to keep). Stays on the same row id when it is still there,
    // otherwise on the same position (clamped). O(number of rows).
    RowStatus refresh();
    // Whether another connection has committed to the file since the rows were last read (by
    // open or refresh). Cheap; false when it cannot tell.
    bool changedElsewhere() const;
    // Changes (process-wide unique) whenever the row ids are read afresh (open, refresh).
    quint64 readSerial() const { return m_readSerial; }
    // Whether the current row was no longer in the table when it was last read.
    bool rowMissing() const { return m_rowMissing; }
    // Row id of the current row; -1 with none, and while a new row is being inserted.
    qint64 currentRowId() const;
    // Changes (process-wide unique) whenever the dataset is positioned afresh: every move,
    // delete and refresh, not a store or cancel of the row's own edits. What a window loaded
    // alongside the row is only valid while it stays the same.
    quint64 loadSerial() const { return m_loadSerial; }

    // Field access by column name; setters enter edit state when browsing. Setting a column to
    // exactly the value that was read does not count as a change.
    bool hasColumn(const QString &name) const { return indexOf(name) >= 0; }
    bool isNull(const QString &name) const;
    QVariant value(const QString &name) const;
    QString text(const QString &name) const;                      // null gives ""
    std::optional<QDateTime> dateTime(const QString &name) const; // null or no date gives none
    double number(const QString &name) const;                     // null or no number gives 0
    int integer(const QString &name) const;                       // null or no number gives 0

    void setValue(const QString &name, const QVariant &value);
    void setText(const QString &name, const QString &text) { setValue(name, text); }
    void setDateTime(const QString &name, const QDateTime &dt) { setValue(name, dt); }
    void setNumber(const QString &name, double v) { setValue(name, v); }
    void setInteger(const QString &name, int v) { setValue(name, v); }
    void setNull(const QString &name) { setValue(name, QVariant()); }

    // A row read elsewhere (ahead of a move, on another connection): its values as readRow()
    // reads them, or found false when it was gone.
    struct SuppliedRow
    {
        bool found = false;
        QVector<QVariant> values;
    };
    // Asked first whenever the dataset is positioned afresh (a move, a refresh, a delete; never
    // the reread after a store or cancel), with the row id (-1: none); what it gives is taken
    // as read.
    void setRowSupplier(std::function<std::optional<SuppliedRow>(qint64 rowId)> supplier)
    {
        m_supplier = std::move(supplier);
    }
    // The statement a row is read by (its row id bound as :rid) and how many values it gives,
    // for reading rows the same way on another connection. Valid while open.
    QString rowSelect() const;
    int rowWidth() const { return int(m_columns.size()) + (m_versionColumn ? 1 : 0); }

    // The given columns (with the row id first) of every row the statement selects, for lists.
    QSqlQuery selectColumns(const QString &columns) const;

    // How a declared SQL type is checked and read (name is copied as given).
    static Column describeColumn(const QString &name, const QString &declared);

    // Row id of the row at a 0-based position (for list models).
    qint64 rowIdAt(int index) const { return m_ids.at(index); }
    const QVector<qint64> &rowIds() const { return m_ids; }

private:
    int indexOf(const QString &name) const;
    int columnIndex(const QString &name) const; // throws for an unknown column
    static quint64 nextSerial();
    // Reads the current row; one positioned afresh (a move) may be taken from the supplier.
    void loadCurrent(bool positioned = false);
    QVector<QVariant> readRow(qint64 rowId, bool *found, bool lock = false) const;
    QVector<Column> serverColumns(const QSqlDatabase &db, const QString &table,
                                  QStringList *select);
    void checkUnchanged(bool deleting) const; // throws ConflictError
    qint64 dataVersion() const;
    std::optional<QVector<qint64>> takeIdsAhead(const QString &statement, qint64 *dataVersion);
    void storePending();
    // Runs post()'s work on other tables with postingRowId() naming the row.
    void runAlongside(const std::function<void()> &alsoDo, qint64 newId);
    // Inserts the new row's values; its row id.
    qint64 insertRow(const QStringList &names, const QStringList &marks, const QVariantMap &values);
    std::optional<QVector<QVariant>> updateRow(const QStringList &names, const QStringList &marks,
                                               QVariantMap values);
    void setPosition(int index);
    QVariant storageValue(const Column &c, const QVariant &v) const; // throws on bad value

    QString m_connection;
    sql::Selection m_selection;
    QString m_table;   // of the open selection
    QString m_clauses; // the open selection's condition and order, as statements end
    QVariantMap m_params;
    QVariantMap m_boundParams; // the parameters the open statement uses
    QVector<Column> m_columns;
    QVector<qint64> m_ids;
    int m_pos = -1;
    bool m_bof = true;
    bool m_eof = true;
    State m_state = State::Inactive;
    QString m_selectList; // the columns, quoted, in order
    // Prepared once per open: parsing a statement of 57 columns costs more than running it.
    mutable std::optional<sql::Statement> m_rowSelect;
    mutable std::optional<sql::Statement> m_lockSelect; // the same, locking the row (server)
    bool m_server = false;                              // a database server, not a file
    bool m_versionColumn = false;                       // the server's row_version is read
    quint64 m_readSerial = 0;
    std::optional<sql::Statement> m_update;
    QString m_updateColumns; // the columns m_update sets
    QVector<QVariant> m_buffer;
    QVector<QVariant> m_loaded; // the current row as read from the table
    QVector<bool> m_changed;
    bool m_rowMissing = false;
    quint64 m_loadSerial = 0;
    qint64 m_dataVersion = -1;
    qint64 m_postingId = -1;
    int m_insertPos = -1; // where a row being inserted goes in m_ids
    int m_returnPos = -1; // position to go back to when an insert is cancelled
    struct IdsAhead
    {
        QString statement;
        qint64 dataVersion = -1; // this connection's, taken before the ids were read
        std::future<std::optional<QVector<qint64>>> ids;
    };
    std::optional<IdsAhead> m_ahead;
    std::function<std::optional<SuppliedRow>(qint64)> m_supplier;
};
