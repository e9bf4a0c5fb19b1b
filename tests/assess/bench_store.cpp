// Times storing a report (row and calculation rows, through ReportStore with its checks) against
// the same statements run raw in one fsync'd transaction. Goal: at most twice the raw time.
// Usage: bench_store [reports] [stores]
#include "CalcuStore.h"
#include "Dataset.h"
#include "ReportDatabase.h"
#include "Schema.h"
#include "Sql.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

using namespace assess;

namespace {

// Builds ten calculation rows whose values depend on the report and the round, so each store
// writes different content; for report 9 in round 3 the fifth column is "43" and the sixth is "2"
// (9 % 7).
CalcuRows tableFor(int report, int round)
{
    CalcuRows rows(10);
    for (int i = 0; i < rows.size(); ++i)
        rows[i] = {QString::number(i + 1),      QStringLiteral("承重结构"),
                   QStringLiteral("墙段"),      QStringLiteral("砌体"),
                   QString::number(40 + round), QString::number(report % 7),
                   QStringLiteral("4.3.4-2")};
    return rows;
}

// What a Save writes into the row: every bound column (the ID and unused ones excepted).
QStringList savedColumns()
{
    QStringList cols = schema::projectTabColumns();
    // removeAll drops every entry with that exact name. Any name not in the schema list is simply
    // ignored.
    for (const char *unused : {"ID", "DangerCircs", "ShatterReason", "version"})
        cols.removeAll(QLatin1String(unused));
    return cols;
}

// Picks a value by column kind. In round 3 an integer becomes 13 and a float 15.5. A date-time
// column always gets the same fixed text. A text column with a length limit gets a short text
// ending in the round number, and one without a limit gets 300 copies of one character.
QVariant valueFor(const Dataset::Column &c, int round)
{
    switch (c.kind) {
    case Dataset::Kind::Integer:
        return 10 + round;
    case Dataset::Kind::Float:
        return 12.5 + round;
    case Dataset::Kind::DateTime:
        return QStringLiteral("2004-03-05 09:30:00");
    default:
        return c.maxLength > 0 ? QStringLiteral("文%1").arg(round) : QString(300, QChar(0x623F));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Without arguments the run uses 2000 reports and 50 stores.
    const int reports = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int stores = argc > 2 ? std::atoi(argv[2]) : 50;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.had"));
    reportdb::create(path);
    const sql::Connection conn = reportdb::openConnection(path, QStringLiteral("bench"));
    const QSqlDatabase db = conn.database();
    {
        sql::Transaction tx(db);
        // Creates report rows 1 to reports in a single statement. Each row's FileNo is its
        // counter, and its inspection text is 300 copies of one character. This setup runs in its
        // own committed transaction, before any timing starts.
        sql::exec(db,
                  QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n "
                                 "where i < %1) insert into ProjectTab (FileNo, ApprCircs) "
                                 "select i, printf('%.300c', '房') from n")
                      .arg(reports));
        // Each report gets its ten calculation rows under the same number as its FileNo, in round
        // 0.
        for (int r = 1; r <= reports; ++r)
            SaveCalcuRows(db, QString::number(r), tableFor(r, 0));
        tx.commit();
    }

    if (argc > 3) sql::exec(db, QStringLiteral("PRAGMA synchronous=OFF")); // CPU cost only
    Dataset ds(conn.name());
    ds.setSql(QStringLiteral("select * from ProjectTab"));
    ds.open();
    const QStringList cols = savedColumns();
    QElapsedTimer timer;

    // Through the program's path: load, set every column as a Save does, store with the checks.
    ReportStore store;
    qint64 checkedNs = 0;
    for (int k = 0; k < stores; ++k) {
        // The 7919 step scatters the rows visited. With 2000 reports, k = 1 lands on row 1919. Row
        // indices start at 0, while FileNo is the index plus 1.
        ds.moveTo((k * 7919) % reports);
        store.load(ds);
        for (const Dataset::Column &c : ds.columns()) {
            if (cols.contains(c.name)) ds.setValue(c.name, valueFor(c, k));
        }
        const CalcuRows rows = tableFor(ds.recNo(), k);
        // Only the store call is timed; loading and setting values happen before the timer starts.
        timer.start();
        store.store(ds, rows);
        checkedNs += timer.nsecsElapsed();
    }

    // The same statements, raw, one transaction each.
    QStringList sets;
    // Turns each saved column into a "name=:name" pair, so the update binds every column by its
    // own name.
    for (const QString &c : cols)
        sets << c + QStringLiteral("=:") + c;
    qint64 rawNs = 0;
    for (int k = 0; k < stores; ++k) {
        const int row = (k * 7919) % reports;
        const qint64 rid = ds.rowIdAt(row);
        const QString fileNo = QString::number(row + 1);
        QVariantMap values{{QStringLiteral("rid"), rid}};
        for (const Dataset::Column &c : ds.columns()) {
            // FileNo keeps the row's own number so the report is not renumbered. Every other
            // column gets its round k + 1 value, not the round k value the checked pass wrote.
            if (cols.contains(c.name))
                values.insert(c.name, c.name == QLatin1String("FileNo") ? QVariant(fileNo)
                                                                        : valueFor(c, k + 1));
        }
        // This timing includes preparing and binding, as the store's timing would.
        timer.start();
        QSqlQuery q(db);
        q.exec(QStringLiteral("BEGIN"));
        q.prepare(QStringLiteral("update ProjectTab set %1 where rowid=:rid")
                      .arg(sets.join(QLatin1Char(','))));
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            q.bindValue(QLatin1Char(':') + it.key(), it.value());
        q.exec();
        q.prepare(QStringLiteral("delete from CalcuData where FileNo=:f"));
        q.bindValue(QStringLiteral(":f"), fileNo);
        q.exec();
        // Each calculation row binds the report number to :f, then its columns to the following
        // names in order.
        q.prepare(QStringLiteral("insert into CalcuData values (:f,:a,:b,:c,:d,:e,:g,:h)"));
        for (const CalcuRow &r : tableFor(row + 1, k)) {
            q.bindValue(QStringLiteral(":f"), fileNo);
            const char *names[] = {":a", ":b", ":c", ":d", ":e", ":g", ":h"};
            for (int c = 0; c < CalcuColumnCount; ++c)
                q.bindValue(QLatin1String(names[c]), r[c]);
            q.exec();
        }
        q.exec(QStringLiteral("COMMIT"));
        rawNs += timer.nsecsElapsed();
    }
    // Nanoseconds become milliseconds per store: a total of 100,000,000 ns over 50 stores gives
    // 2.00 ms.
    const double checked = checkedNs / 1e6 / stores;
    const double raw = rawNs / 1e6 / stores;
    std::printf(
        "reports: %d, stores: %d\nstore with checks: %.2f ms each\nraw statements:    %.2f ms "
        "each\nratio: %.2f (goal: at most 2)\n",
        reports, stores, checked, raw, checked / raw);
    return 0;
}
