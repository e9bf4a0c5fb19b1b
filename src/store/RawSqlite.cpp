/*
 * Runs statements straight on the SQLite handle behind a Qt connection, so a pass over many rows
 * skips Qt's query layer. handleOf finds the handle, Statement prepares its text when constructed,
 * bind sets named parameters, and next steps through the rows. value converts a column of the
 * current row only after next returned true, and every SQLite failure goes through fail as an
 * AppError.
 */
#include "RawSqlite.h"

#include "AppError.h"
#include "Sql.h"

#include <QSqlDriver>
#include <QSqlError>

#include <sqlite3.h>

namespace rawsqlite {

sqlite3 *handleOf(const QSqlDatabase &db)
{
    const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
    // Only a handle named exactly "sqlite3*" is taken; any other driver gives nullptr.
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3 *const *>(v.constData());
}

Statement::Statement(sqlite3 *db, const QString &text, QString failure)
    : m_db(db), m_failure(std::move(failure))
{
    const QByteArray utf8 = text.toUtf8();
    if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &m_s, nullptr) != SQLITE_OK)
        fail();
}

Statement::~Statement()
{
    sqlite3_finalize(m_s);
}

void Statement::bind(const QVariantMap &parameters)
{
    for (auto p = parameters.cbegin(); p != parameters.cend(); ++p) {
        const int index = sqlite3_bind_parameter_index(m_s, (':' + p.key().toUtf8()).constData());
        // A parameter the statement does not use is skipped, so one map can serve several
        // statements.
        if (index == 0) continue;
        int rc = SQLITE_OK;
        if (p.value().isNull()) {
            rc = sqlite3_bind_null(m_s, index);
        } else {
            const QString text = p.value().toString();
            // Every non-null value is bound as text; SQLITE_TRANSIENT makes SQLite copy it, since
            // the string dies with this loop step.
            rc = sqlite3_bind_text16(m_s, index, text.utf16(), int(text.size() * sizeof(QChar)),
                                     SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK) fail();
    }
}

bool Statement::next()
{
    const int rc = sqlite3_step(m_s);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) fail();
    return false;
}

QVariant Statement::value(int column) const
{
    switch (sqlite3_column_type(m_s, column)) {
    case SQLITE_INTEGER:
        return {qlonglong(sqlite3_column_int64(m_s, column))};
    case SQLITE_FLOAT:
        return {sqlite3_column_double(m_s, column)};
    case SQLITE_BLOB:
        return {QByteArray(static_cast<const char *>(sqlite3_column_blob(m_s, column)),
                           sqlite3_column_bytes(m_s, column))};
    case SQLITE_NULL:
        // A null QVariant that still has type QString, so isNull() is true while the type stays
        // text.
        return QVariant(QMetaType::fromType<QString>());
    default:
        // The length is in bytes, so it is halved into QChars: 10 bytes give 5 characters.
        return {QString(static_cast<const QChar *>(sqlite3_column_text16(m_s, column)),
                        sqlite3_column_bytes16(m_s, column) / int(sizeof(QChar)))};
    }
}

void Statement::fail() const
{
    const QSqlError error(QString(), QString::fromUtf8(sqlite3_errmsg(m_db)),
                          QSqlError::StatementError,
                          QString::number(sqlite3_extended_errcode(m_db)));
    throw AppError(QStringLiteral("%1：%2").arg(m_failure, sql::reason(error)));
}

} // namespace rawsqlite
