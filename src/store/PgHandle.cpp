#include "PgHandle.h"

#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>

pg_conn *pgHandleOf(const QSqlDatabase &db)
{
    const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
    // Qt's driver names the handle by the struct behind libpq's typedef.
    if (!v.isValid() ||
        (qstrcmp(v.typeName(), "pg_conn*") != 0 && qstrcmp(v.typeName(), "PGconn*") != 0))
        return nullptr;
    return *static_cast<PGconn *const *>(v.constData());
}
