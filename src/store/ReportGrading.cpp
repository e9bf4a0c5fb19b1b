/*
 * The grading of each report is kept in a ReportGrading table keyed by the report's row id. On a
 * QPSQL connection the table is taken as present; in a file its presence is looked up
 * case-insensitively in sqlite_master. A negative row id, a missing table or a missing entry all
 * read as the default grading (1999 method, empty grade and data). save checks the stored entry
 * against the one shown before replacing it, and Reader keeps prepared statements for repeated
 * reads.
 */
#include "ReportGrading.h"

#include "Sql.h"

#include <QSqlQuery>
#include <QVariant>

namespace reportgrading {

const QString CreateTable =
    QStringLiteral("Create Table ReportGrading (ReportRow INTEGER PRIMARY KEY,Method int NOT NULL,"
                   "Grade varchar(2),Data TEXT)");

namespace {

bool onServer(const QSqlDatabase &db)
{
    return db.driverName() == QLatin1String("QPSQL");
}

const QString HasTable = QStringLiteral("select 1 from sqlite_master where type = 'table' "
                                        "and name = 'ReportGrading' collate nocase");
const QString SelectOne =
    QStringLiteral("select Method, Grade, Data from ReportGrading where ReportRow = :r");
const QString Reading = QStringLiteral("读取评定标准");

Grading gradingOf(QSqlQuery &q)
{
    if (!q.next()) return {};
    Grading g;
    // Any stored method other than 2016, including 0 or NULL, reads as 1999.
    g.method = q.value(0).toInt() == Method2016 ? Method2016 : Method1999;
    g.grade = q.value(1).toString();
    g.data = q.value(2).toString().toUtf8();
    return g;
}

} // namespace

bool hasTable(const QSqlDatabase &db)
{
    if (onServer(db)) return true; // the year schema has it from its version 3
    return sql::exec(db, HasTable, {}, Reading).next();
}

Grading load(const QSqlDatabase &db, qint64 reportRow)
{
    if (reportRow < 0 || !hasTable(db)) return {};
    QSqlQuery q = sql::exec(db, SelectOne, {{QStringLiteral("r"), reportRow}}, Reading);
    return gradingOf(q);
}

Grading Reader::load(const QSqlDatabase &db, qint64 reportRow)
{
    if (reportRow < 0) return {};
    // The presence query is kept only while the table is missing; once it is found that query is
    // dropped and the select is prepared for good, so a table added later is noticed on the next
    // load.
    if (!m_select) {
        if (!onServer(db)) {
            if (!m_hasTable) m_hasTable.emplace(db, HasTable, Reading);
            const bool has = m_hasTable->run().next();
            // Finishing releases the result set so the kept statement holds no open read between
            // calls.
            m_hasTable->query().finish();
            if (!has) return {};
            m_hasTable.reset();
        }
        m_select.emplace(db, SelectOne, Reading);
    }
    QSqlQuery &q = m_select->run({{QStringLiteral("r"), reportRow}});
    Grading g = gradingOf(q);
    sql::finish(q);
    return g;
}

// Drops both statements, so the next load prepares them again on whatever connection it is given.
void Reader::forget()
{
    m_hasTable.reset();
    m_select.reset();
}

void save(const QSqlDatabase &db, qint64 reportRow, const Grading &grading,
          const std::optional<Grading> &loaded)
{
    const bool table = hasTable(db);
    // The conflict check needs both a table and a shown entry; a file without the table has
    // nothing stored to compare.
    if (table && loaded && load(db, reportRow) != *loaded)
        throw ConflictError(
            ConflictError::Kind::Changed,
            QStringLiteral("这份报告的评定数据在显示之后已被另一个窗口或程序修改，为了不覆盖别人"
                           "保存的内容，本次修改没有保存。您的修改仍留在窗口中；请重新载入，"
                           "查看数据库中现在的内容。"));
    // An unchanged grading writes nothing and does not create the table.
    if (loaded && grading == *loaded) return;
    if (!table) sql::exec(db, CreateTable, {}, QStringLiteral("添加评定标准数据表"));
    const QString doing = QStringLiteral("保存评定数据");
    // Delete then insert replaces any entry under the row id, including one left by a deleted
    // report whose row id was reused.
    sql::exec(db, QStringLiteral("delete from ReportGrading where ReportRow = :r"),
              {{QStringLiteral("r"), reportRow}}, doing);
    sql::exec(db,
              QStringLiteral("insert into ReportGrading (ReportRow, Method, Grade, Data) "
                             "values (:r, :m, :g, :d)"),
              {{QStringLiteral("r"), reportRow},
               {QStringLiteral("m"), grading.method},
               {QStringLiteral("g"), grading.grade.isEmpty() ? QVariant() : grading.grade},
               {QStringLiteral("d"),
                grading.data.isEmpty() ? QVariant() : QString::fromUtf8(grading.data)}},
              doing);
}

void remove(const QSqlDatabase &db, qint64 reportRow)
{
    if (onServer(db) || !hasTable(db)) return; // the server's entry goes with its row
    sql::exec(db, QStringLiteral("delete from ReportGrading where ReportRow = :r"),
              {{QStringLiteral("r"), reportRow}}, QStringLiteral("删除评定数据"));
}

} // namespace reportgrading
