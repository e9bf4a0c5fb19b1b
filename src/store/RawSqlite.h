#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVariantMap>

struct sqlite3;
struct sqlite3_stmt;

// Reading a report database straight through SQLite's C interface, where a pass over every row
// must not build a QVariant for each value.
namespace rawsqlite {

// The connection's SQLite handle; nullptr for a connection of another driver.
sqlite3 *handleOf(const QSqlDatabase &db);

// A statement on the handle. Failures are thrown as AppError, "<failure>：<reason>", the reason
// in the users' words as sql::reason gives it.
class Statement
{
public:
    Statement(sqlite3 *db, const QString &text, QString failure);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    sqlite3_stmt *get() const { return m_s; }
    // Binds ":name" parameters (names without the colon), as Qt's driver binds them.
    void bind(const QVariantMap &parameters);
    // The next row; false after the last.
    bool next();
    // The value of a column of the row, as Qt's SQLite driver hands it over.
    QVariant value(int column) const;
    [[noreturn]] void fail() const;

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_s = nullptr;
    QString m_failure;
};

} // namespace rawsqlite
