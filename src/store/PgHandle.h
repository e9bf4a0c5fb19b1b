#pragma once

#include <QSqlDatabase>

struct pg_conn;

// The libpq connection behind a connection of Qt's QPSQL driver; nullptr for any other.
pg_conn *pgHandleOf(const QSqlDatabase &db);
