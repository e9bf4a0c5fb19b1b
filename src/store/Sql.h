#pragma once

#include "AppError.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantMap>

#include <functional>

#include <utility>

class QSqlError;

// Small helpers over Qt Sql that turn every failure into an AppError with a Chinese reason.
namespace sql {

// The reason for a failure in one line, in the users' words: mapped from SQLite's result code
// where the driver gives one, with the engine's own text kept in parentheses.
QString reason(const QSqlError &error);
// SQLite's primary result code of a failure, -1 when the driver gave none.
int resultCode(const QSqlError &error);
// Whether the failure is another connection holding the file (SQLITE_BUSY or SQLITE_LOCKED).
bool isBusy(const QSqlError &error);

// Characters of a text as varchar(n) and SQLite's length() count them: code points, so a
// character outside the basic plane (𠀀, U+20000) counts once.
int textLength(const QString &text);

// An identifier in double quotes, safe inside a statement.
QString quoted(const QString &identifier);

// The rows a statement reads: those of `table` that meet `condition` (an SQL expression that
// may name parameters as ":name"; empty: every row), in `order` (an order-by list; empty: as
// the table keeps them). Statements are built from these parts, never by taking others apart.
struct Selection
{
    Selection() = default;
    // Not explicit: {table, condition, order} reads as the parts they are.
    Selection(QString tableName, QString where = {}, QString orderBy = {})
        : table(std::move(tableName)), condition(std::move(where)), order(std::move(orderBy))
    {
    }

    QString table;
    QString condition;
    QString order;

    // " where <condition> order by <order>", each part only when given.
    QString clauses() const;
    // "select <columns> from <table>" and the clauses.
    QString statement(const QString &columns) const;
};

// One prepared statement, run once or many times with named parameters (":name" in the text).
// Every failure throws AppError "<doing>失败：<reason>"; `doing` defaults to "数据库操作".
class Statement
{
public:
    Statement(const QSqlDatabase &db, const QString &text, QString doing = QString());
    // Binds the parameters (by name, without the colon) and runs; returns the active query.
    QSqlQuery &run(const QVariantMap &params = {});
    QSqlQuery &query() { return m_query; }
    // What the failure message says was being done from now on.
    void setDoing(const QString &doing) { m_doing = doing; }
    // After reading: throws if the rows stopped because of an error rather than at the end.
    void checkRead();

private:
    [[noreturn]] void fail() const;

    QSqlQuery m_query;
    QString m_doing;
};

// Ends a read of a kept statement. On the server the rest of its result is read as well: a
// result left pending keeps the connection busy, and the server's notices of others' stores wait
// behind it until the next statement.
void finish(QSqlQuery &q);

// Prepares and runs one statement; returns the active query.
QSqlQuery exec(const QSqlDatabase &db, const QString &statement, const QVariantMap &params = {},
               const QString &doing = QString());

// Runs a statement that takes no values as it stands, without preparing it (a server prepares
// only reads and writes of rows, not its control and schema statements).
void execUnprepared(const QSqlDatabase &db, const QString &statement,
                    const QString &doing = QString());

// A check that must pass before anything is written through a connection: it runs inside the
// first transaction (or outermost savepoint) taken there, before the caller's own writes, and
// may add to that transaction. Throwing refuses the write (the transaction is rolled back and
// the gate stays); once it has passed it is gone.
void setWriteGate(const QString &connectionName, std::function<void(const QSqlDatabase &)> gate);
void clearWriteGate(const QString &connectionName);

// One write transaction, taken at once (BEGIN IMMEDIATE): what is read inside it stays as read
// until the commit. Rolled back on destruction unless committed.
class Transaction
{
public:
    explicit Transaction(const QSqlDatabase &db);
    ~Transaction();
    void commit();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

private:
    QSqlDatabase m_db;
    bool m_done = false;
};

// A savepoint: atomic on its own (it then is the transaction) and nested inside a transaction
// the caller holds, which its release leaves open. Rolled back to and released on destruction
// unless released.
class Savepoint
{
public:
    Savepoint(const QSqlDatabase &db, QString name);
    ~Savepoint();
    void release();
    Savepoint(const Savepoint &) = delete;
    Savepoint &operator=(const Savepoint &) = delete;

private:
    QSqlDatabase m_db;
    QString m_name;
    bool m_done = false;
};

// A named Qt connection that is closed and removed (QSqlDatabase::removeDatabase) when this
// object goes. Move-only. Queries on it must be gone before it goes.
class Connection
{
public:
    Connection() = default;
    // Takes over the connection already added under `name`.
    explicit Connection(QString name) : m_name(std::move(name)) {}
    ~Connection() { reset(); }
    Connection(Connection &&other) noexcept : m_name(std::exchange(other.m_name, QString())) {}
    Connection &operator=(Connection &&other) noexcept;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Opens an SQLite file under a new unique name made from `prefix` (QSQLITE connect options
    // as Qt spells them). Throws AppError "<doing>失败：<reason>" and leaves nothing behind.
    static Connection openSqlite(const QString &fileName, const QString &prefix,
                                 const QString &options = QString(),
                                 const QString &doing = QString());

    bool isValid() const { return !m_name.isEmpty(); }
    const QString &name() const { return m_name; }
    QSqlDatabase database() const;
    // Closes and removes the connection now.
    void reset();
    // Gives up ownership: the connection stays registered.
    QString release() { return std::exchange(m_name, QString()); }

private:
    QString m_name;
};

// A process-unique connection name with the given prefix.
QString uniqueConnectionName(const QString &prefix);

} // namespace sql

// The stored row or calculation rows changed (or went) since the window loaded them: another
// window or program stored over them. Nothing was written; the caller keeps the user's edits.
class ConflictError : public AppError
{
public:
    enum class Kind
    {
        Changed,
        Deleted
    };
    ConflictError(Kind kind, QString message) : AppError(std::move(message)), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};
