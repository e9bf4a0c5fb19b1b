// Kills a process that stores reports, at random moments, and checks the file after each kill.
//
// The child stores reports the way the report window does (the row with its page settings and
// the calculation rows, through reportstore::ReportStore over a Dataset, one transaction per save):
// it appends reports, edits them and gives some a new report number, which moves their
// calculation rows. Every save writes its generation number into the row and into each of its
// calculation rows, and announces "<row id> <generation>" once the store has returned. After
// each SIGKILL the parent opens the file as the program does and checks that
//   - PRAGMA integrity_check says ok;
//   - every report's row and all of its calculation rows come from the same save, whole;
//   - no calculation row is left under a number no report holds;
//   - every save the child announced is still there (or a later one of that report).
//
// Usage: crash_store [kills] [seed]      (100 kills and a seed from the clock by default)
#include "AppError.h"
#include "Dataset.h"
#include "PageSettings.h"
#include "Prompter.h"
#include "ReportDatabase.h"
#include "ReportRecords.h"
#include "ReportStore.h"
#include "Sql.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace reportstore;

namespace {

const sql::Selection RowSelect{QStringLiteral("ProjectTab")};

// A message box in the child means a save failed: say so and stop, the parent reports it.
class FailingPrompter : public Prompter
{
public:
    Button message(const QString &, const QString &text, Icon, int, Button) override
    {
        std::fprintf(stderr, "child: %s\n", qPrintable(text));
        std::fflush(stderr);
        std::_Exit(4);
    }
    QString openFileName(const FileRequest &) override { return {}; }
    QString saveFileName(const FileRequest &) override { return {}; }
    bool printDialog(PrintRequest &) override { return false; }
};

QString tag(qint64 generation)
{
    return QStringLiteral("g%1").arg(generation);
}

// The inspection text of a save: long enough to spill over several database pages, its length
// depending on the generation so that a torn row cannot pass for a whole one.
QString inspectionText(qint64 generation)
{
    return tag(generation) + QLatin1Char(':') +
           QString(200 + int(generation % 2800), QChar(0x623F)); // 房
}

int topMarginOf(qint64 generation)
{
    return int(generation % 97);
}

CalcuRows calcuRowsOf(qint64 generation, int count)
{
    CalcuRows rows;
    for (int i = 1; i <= count; ++i)
        rows.append({QString::number(i), QStringLiteral("承重结构"), QStringLiteral("墙段"),
                     QStringLiteral("砌体"), QString::number(40 + i), QString::number(i % 5),
                     tag(generation)});
    return rows;
}

// One save as the report window makes it: the entries into the row, the page settings last,
// then the row and the calculation rows in one store.
void saveReport(Dataset &reports, ReportStore &store, qint64 generation, int calcuCount,
                const std::optional<QString> &newNumber)
{
    if (reports.state() == Dataset::State::Browse) reports.edit();
    if (newNumber) reports.setText(QStringLiteral("FileNo"), *newNumber);
    reports.setText(QStringLiteral("Address"), QStringLiteral("西湖区文一西路128号3幢"));
    reports.setText(QStringLiteral("Memory"),
                    QStringLiteral("%1 n%2").arg(tag(generation)).arg(calcuCount));
    reports.setText(QStringLiteral("ApprCircs"), inspectionText(generation));
    reports.setText(QStringLiteral("ApprConclusion"), tag(generation));
    PageSettings settings;
    settings.TopMargin = topMarginOf(generation);
    if (!WritePageSettings(reports, settings)) throw AppError(QStringLiteral("页面设置没有写入"));
    store.store(reports, calcuRowsOf(generation, calcuCount));
}

int runChild(const QString &path, qint64 base, quint64 seed)
{
    FailingPrompter failing;
    setPrompter(&failing);
    QRandomGenerator random(seed);
    try {
        const sql::Connection conn = reportdb::openConnection(path, QStringLiteral("crash"));
        Dataset reports(conn.name());
        reports.setSelection(RowSelect);
        reports.open();
        ReportStore store;
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
        for (qint64 generation = base;; ++generation) {
            const int count = 1 + int(random.bounded(40));
            if (reports.recordCount() < 12 ||
                (reports.recordCount() < 60 && random.bounded(8) == 0)) {
                reports.append();
                saveReport(reports, store, generation, count,
                           QStringLiteral("N%1").arg(generation));
            } else {
                reports.moveTo(int(random.bounded(reports.recordCount())));
                store.load(reports);
                std::optional<QString> number;
                if (random.bounded(5) == 0) number = QStringLiteral("R%1").arg(generation);
                saveReport(reports, store, generation, count, number);
            }
            std::printf("%lld %lld\n", reports.currentRowId(), generation);
            std::fflush(stdout);
        }
    } catch (const AppError &e) {
        std::fprintf(stderr, "child: %s\n", qPrintable(e.message()));
        return 3;
    }
}

struct Figures
{
    int kills = 0;
    int saves = 0;
    int journals = 0; // kills that left a transaction to roll back
    int reports = 0;
    int calcuRows = 0;
};

// What the file must hold after a kill; the first fault found, or an empty text.
QString checkFile(const QString &path, const QHash<qint64, qint64> &announced, Figures &figures)
{
    try {
        // Opened as the program opens a report database: a hot journal is rolled back first.
        const sql::Connection conn = reportdb::openConnection(path, QStringLiteral("check"));
        const QSqlDatabase db = conn.database();
        QSqlQuery q = sql::exec(db, QStringLiteral("PRAGMA integrity_check"));
        QStringList problems;
        while (q.next())
            problems << q.value(0).toString();
        if (problems != QStringList{QStringLiteral("ok")})
            return QStringLiteral("integrity_check: ") + problems.join(QStringLiteral("; "));

        QHash<qint64, qint64> stored; // row id -> generation
        QSqlQuery rows = sql::exec(db, QStringLiteral("select rowid, FileNo, Memory, ApprCircs, "
                                                      "ApprConclusion, TopMargin from ProjectTab"));
        figures.reports = 0;
        figures.calcuRows = 0;
        while (rows.next()) {
            ++figures.reports;
            const qint64 rowId = rows.value(0).toLongLong();
            const QString fileNo = rows.value(1).toString();
            const QStringList memory = rows.value(2).toString().split(QLatin1Char(' '));
            const QString where = QStringLiteral("report %1 (row %2)").arg(fileNo).arg(rowId);
            bool genOk = false;
            bool countOk = false;
            const qint64 generation = memory.value(0).mid(1).toLongLong(&genOk);
            const int count = memory.value(1).mid(1).toInt(&countOk);
            if (memory.size() != 2 || !genOk || !countOk)
                return where + QStringLiteral(": Memory is \"%1\"").arg(rows.value(2).toString());
            if (rows.value(3).toString() != inspectionText(generation))
                return where +
                       QStringLiteral(": ApprCircs is not the one of save %1").arg(generation);
            if (rows.value(4).toString() != tag(generation) ||
                rows.value(5).toInt() != topMarginOf(generation))
                return where + QStringLiteral(": the row mixes saves");
            QSqlQuery calcu =
                sql::exec(db,
                          QStringLiteral("select PartNumber, correspondingFileItem "
                                         "from CalcuData where FileNo = :f order by rowid"),
                          {{QStringLiteral("f"), fileNo}});
            int n = 0;
            while (calcu.next()) {
                ++n;
                if (calcu.value(0).toString() != QString::number(n) ||
                    calcu.value(1).toString() != tag(generation))
                    return where + QStringLiteral(
                                       ": calculation row %1 is \"%2 %3\", the row is of save %4")
                                       .arg(n)
                                       .arg(calcu.value(0).toString(), calcu.value(1).toString())
                                       .arg(generation);
            }
            if (n != count)
                return where + QStringLiteral(": %1 calculation rows, save %2 stored %3")
                                   .arg(n)
                                   .arg(generation)
                                   .arg(count);
            figures.calcuRows += n;
            stored.insert(rowId, generation);
        }
        QSqlQuery orphans =
            sql::exec(db, QStringLiteral("select count(*) from CalcuData where FileNo "
                                         "not in (select FileNo from ProjectTab)"));
        if (orphans.next() && orphans.value(0).toInt() != 0)
            return QStringLiteral("%1 calculation rows under a number no report holds")
                .arg(orphans.value(0).toInt());
        for (auto it = announced.begin(); it != announced.end(); ++it) {
            if (!stored.contains(it.key()))
                return QStringLiteral("row %1, stored by save %2, is gone")
                    .arg(it.key())
                    .arg(it.value());
            if (stored.value(it.key()) < it.value())
                return QStringLiteral("row %1 holds save %2, but save %3 had been stored")
                    .arg(it.key())
                    .arg(stored.value(it.key()))
                    .arg(it.value());
        }
        return {};
    } catch (const AppError &e) {
        return QStringLiteral("opening after the kill: ") + e.message();
    }
}

int runParent(int kills, quint64 seed)
{
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "crash test: no temporary folder\n");
        return 1;
    }
    const QString path = dir.filePath(QStringLiteral("崩溃 测试.had"));
    reportdb::create(path);
    QRandomGenerator random(seed);
    QHash<qint64, qint64> announced;
    Figures figures;
    QElapsedTimer timer;
    timer.start();
    for (int k = 1; k <= kills; ++k) {
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--child"), path, QString::number(qint64(k) * 1000000),
                     QString::number(random.generate64())});
        QByteArray out;
        while (!out.contains("ready\n") && child.waitForReadyRead(30000))
            out += child.readAllStandardOutput();
        if (!out.contains("ready\n")) {
            dir.setAutoRemove(false);
            std::fprintf(stderr, "crash test: child %d did not start: %s\nfile kept: %s\n", k,
                         child.readAllStandardError().constData(), qPrintable(path));
            return 1;
        }
        // A random moment within the next 200 ms: mostly in the middle of some save.
        QThread::usleep(random.bounded(200000u));
        child.kill(); // SIGKILL
        child.waitForFinished(30000);
        out += child.readAllStandardOutput();
        if (child.exitStatus() != QProcess::CrashExit) {
            dir.setAutoRemove(false);
            std::fprintf(stderr, "crash test: child %d ended by itself (%d): %s\nfile kept: %s\n",
                         k, child.exitCode(), child.readAllStandardError().constData(),
                         qPrintable(path));
            return 1;
        }
        ++figures.kills;
        if (QFileInfo(path + QStringLiteral("-journal")).size() > 0) ++figures.journals;
        // Only whole lines: a line cut by the kill announces nothing.
        const QList<QByteArray> lines = out.left(out.lastIndexOf('\n') + 1).split('\n');
        for (const QByteArray &line : lines) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() != 2) continue;
            announced.insert(parts.at(0).toLongLong(), parts.at(1).toLongLong());
            ++figures.saves;
        }
        const QString fault = checkFile(path, announced, figures);
        if (!fault.isEmpty()) {
            dir.setAutoRemove(false);
            std::fprintf(stderr, "crash test: after kill %d (seed %llu): %s\nfile kept: %s\n", k,
                         static_cast<unsigned long long>(seed), qPrintable(fault),
                         qPrintable(path));
            return 1;
        }
    }
    std::printf("crash test: %d kills (%d in the middle of a transaction), %d saves seen and "
                "all kept; %d reports with %d calculation rows whole, integrity ok after "
                "every kill; %.1f s (seed %llu)\n",
                figures.kills, figures.journals, figures.saves, figures.reports, figures.calcuRows,
                timer.elapsed() / 1000.0, static_cast<unsigned long long>(seed));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--child"))
        return runChild(args.value(2), args.value(3).toLongLong(), args.value(4).toULongLong());
    const int kills = args.size() > 1 ? args.at(1).toInt() : 100;
    const quint64 seed =
        args.size() > 2 ? args.at(2).toULongLong() : QRandomGenerator::global()->generate64();
    if (kills <= 0) {
        std::fprintf(stderr, "usage: crash_store [kills] [seed]\n");
        return 2;
    }
    return runParent(kills, seed);
}
