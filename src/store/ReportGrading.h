#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

#include "Sql.h"

#include <optional>

// How a report is graded, kept beside its row in a table of its own (ProjectTab and CalcuData
// keep exactly their columns), keyed by the report's row id. A report without an entry is
// graded by the 1999 method as it always was.
namespace reportgrading {

constexpr int Method1999 = 1999;
constexpr int Method2016 = 2016;

extern const QString CreateTable; // for a file; the server makes its own in the year schema

struct Grading
{
    int method = Method1999;
    QString grade;   // the 2016 grade, "A" … "D"; empty when not graded
    QByteArray data; // the 2016 data (JSON); empty when none was typed
    bool operator==(const Grading &o) const
    {
        return method == o.method && grade == o.grade && data == o.data;
    }
    bool operator!=(const Grading &o) const { return !(*this == o); }
};

// Whether the database has the table (a file gets it with its first store of a 2016 report).
bool hasTable(const QSqlDatabase &db);
// The report's entry; the 1999 method when it has none. Throws AppError with the reason.
Grading load(const QSqlDatabase &db, qint64 reportRow);

// The same through kept statements, for a window that reads an entry at every move: prepared
// once on the connection, the table's presence asked again only while a file has none.
class Reader
{
public:
    Grading load(const QSqlDatabase &db, qint64 reportRow);
    void forget();

private:
    std::optional<sql::Statement> m_hasTable;
    std::optional<sql::Statement> m_select;
};
// Inside the caller's transaction: checks that the entry is still `loaded` (ConflictError if
// not) and writes `grading` in its place, making the table in a file that has none. A new
// report (no `loaded`) replaces whatever an entry of a deleted report left under its row id.
void save(const QSqlDatabase &db, qint64 reportRow, const Grading &grading,
          const std::optional<Grading> &loaded);
// Inside the caller's transaction: the entry of a deleted report goes with it.
void remove(const QSqlDatabase &db, qint64 reportRow);

} // namespace reportgrading
