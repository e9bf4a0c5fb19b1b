#pragma once

#include "Sql.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <optional>

// The office's report database on a PostgreSQL server (Qt's QPSQL driver): one schema per
// appraisal year ("y2024") holding ProjectTab and CalcuData with the file's columns, plus the
// server's own parts: each row's id (rowid) and version (row_version), an audit table filled by
// triggers, a notification on every change, and the grants of two roles, appraisers (read and
// write) and viewers (read only). Every value goes to the server bound; the only names built
// into statements are those of a checked year.
namespace serverdb {

// The version of the year schema this program reads and writes.
constexpr int SchemaVersion = 4;
// The group roles a server's users are made members of.
inline const char *const AppraiserRole = "lumarel_appraisers";
inline const char *const ViewerRole = "lumarel_viewers";

// Where a server is and who connects. The host may be a folder holding the server's Unix socket.
struct Address
{
    QString host;
    int port = 5432;
    QString database;
    QString user;
    QString password; // never written to a file of ours
    bool tls = false; // the connection must be encrypted

    // "服务器/数据库" as messages show it.
    QString shown() const;
    // The server as captions name it: a socket folder (or none) is this computer, 本机.
    QString shownHost() const;
};

// A postgresql:// address: postgresql://user:password@host:port/database, the host also as
// "?host=/socket/folder", "?sslmode=require" for an encrypted connection and "?year=2024" for
// the year (0 when not given). Throws AppError with the reason for anything else.
Address fromUrl(const QString &url, int *year = nullptr);
// The address as fromUrl reads it, with the year when given (not 0), always without the
// password (it is what a list of recent connections keeps).
QString toUrl(const Address &address, int year = 0);

// Whether the year can have a schema (1900..2999), and its name ("y2024").
bool isValidYear(int year);
QString schemaName(int year);
// The channel the year's changes are told on.
QString channelName(int year);

// How long one statement may run on the server before it gives up (a lock held by another
// user, a runaway read): the window's work is small, and a Save never waits longer.
constexpr int StatementTimeoutMs = 10000;
// What every connection asks of the network and the server: TCP keepalives and a user timeout
// (a link that went silent is found in seconds, not in the hours TCP takes by itself) and the
// statement timeout. libpq's keywords and values.
QList<QPair<QByteArray, QByteArray>> connectionOptions();

// Opens a connection under a new unique name made from `prefix` (or under `name` when given),
// with connectionOptions(); throws AppError with the server's reason in Chinese.
sql::Connection connect(const Address &address, const QString &prefix,
                        const QString &name = QString());
// Lifts the statement timeout for the connection's long work (an import, a copy, reading a
// whole year), for the session or, with `local`, for the transaction open now.
void allowLongStatements(const QSqlDatabase &db, bool local = false);

// The years on the server that hold a report schema, in order.
QList<int> years(const QSqlDatabase &db);

// Creates the year's schema with its tables, triggers, roles (when missing) and grants, all or
// nothing. Refuses a year that exists already. Needs a user allowed to create schemas and roles.
void initYear(const QSqlDatabase &db, int year);
// What setUpYear() did.
enum class SetUp
{
    Created,
    Upgraded, // an older version of the year was brought to this one
    Existing  // the year is there in this version: nothing was changed
};
// Creates the year as initYear() does, or upgrades a year of an older version (all or nothing,
// its reports, calculation rows and audit kept), or leaves a year of this version as it is.
// Throws AppError naming the rights the user lacks, or the reason.
SetUp setUpYear(const QSqlDatabase &db, int year);
// The rights the connection's user lacks to create a year, in words; empty when it has them.
QString missingRights(const QSqlDatabase &db);

// Makes the year the connection's own (its tables are then found by their plain names) after
// checking that it exists and has the version this program knows; throws AppError otherwise.
void useYear(const QSqlDatabase &db, int year);

// Whether the connection's user may store reports in the year it uses.
bool canWrite(const QSqlDatabase &db);

// Writes every report and calculation row of the year the connection uses into a new report
// database file at `path` (it appears whole or not at all, replacing a file there), in stored
// order, every column as the server holds it, from one snapshot. `progress` (when given) hears
// the share done in thousandths now and then and returns false to stop: nothing is written
// then, and false returned.
bool exportYear(const QSqlDatabase &db, const QString &path,
                const std::function<bool(int permille)> &progress = {});

// What an import brought.
struct ImportSummary
{
    int reports = 0;
    int rows = 0;              // calculation rows of the file
    int rowsWithoutReport = 0; // of them, rows under a number no report of the file has
};

// Copies the reports and calculation rows of a report database file into the year the
// connection uses, in one transaction, every value bound as it is stored. Each calculation row
// goes to the reports of the file with its number (the file shows it with each of them); a row
// no report has is kept without one. A value the server would have to change (binary data, text
// that is no UTF-8, a NUL, a number that is not finite) is refused naming the report and
// column, as is anything the server's column cannot hold. A year that holds reports is refused
// unless `add`. `progress` gets the share done in thousandths whenever it grows and returns false
// to stop (nothing is then stored, and false returned). Throws AppError with the reason; then
// nothing is stored.
bool importFile(const QString &path, const QSqlDatabase &db, bool add,
                const std::function<bool(int permille)> &progress = {},
                ImportSummary *summary = nullptr);

// The audit rows of one report (by its row id), newest first.
struct AuditEntry
{
    QString user;
    QString time;      // local time as text
    QString operation; // 修改 or 删除 or 新建
    QString oldRow;    // the row as it was, as JSON
};
QList<AuditEntry> auditOf(const QSqlDatabase &db, qint64 rowId);
// Who stored or deleted the report last, and when; nullopt when the audit holds nothing of it.
std::optional<AuditEntry> lastChangeOf(const QSqlDatabase &db, qint64 rowId);

} // namespace serverdb
