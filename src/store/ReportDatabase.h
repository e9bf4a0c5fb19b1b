#pragma once

#include "Sql.h"

#include <QSqlDatabase>
#include <QString>

// Opening and creating report database files. A file is only ever opened read-write (or
// read-only when the system write-protects it) and never created by opening. Opening checks the
// file before it writes anything: a missing file, a folder, a file of another kind, a database
// without our two tables and their columns, one with generated or hidden columns or foreign
// triggers, and a damaged database are refused with a clear AppError, and the file is left as it
// was. Only a verified file of ours gets the ID trigger and the CalcuData index it may lack.
namespace reportdb {

// Opens path under the given Qt connection name; throws AppError and leaves no connection
// behind on failure.
QSqlDatabase open(const QString &path, const QString &connectionName);
// The same under a new unique name made from `prefix`, owned by the returned object (closed and
// removed when it goes).
sql::Connection openConnection(const QString &path, const QString &prefix);
// The user begins to change reports on the connection: a file that gets its index and trigger
// with the first write starts the whole-file check that write waits for (no-op otherwise).
void prepareWrites(const QString &connectionName);
// Closes and removes the connection (no-op for an unknown name).
void close(const QString &connectionName);
// Creates a new report database holding both empty tables at path, which must not exist.
// The file appears complete or not at all. Throws AppError on failure.
void create(const QString &path);
// A process-unique connection name with the given prefix.
QString uniqueConnectionName(const QString &prefix);

} // namespace reportdb
