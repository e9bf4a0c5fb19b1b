#include "CalcuPlaces.h"
#include "Dataset.h"
#include "ReportFile.h"
#include "ReportStore.h"
#include "Responsive.h"
#include "Schema.h"
#include "Sql.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

// A report's calculation rows read through the places kept in memory for a file without an
// index must be exactly those the table's own statement finds (rows, order, digest), whatever
// the numbers hold and however the rows lie, and browsing such a file leaves it byte for byte.
namespace {

QByteArray fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Numbers as offices and other programs leave them: shared, empty, missing, differing only in
// case, blanks or width, beyond the BMP, digits that read as the same number.
QVariant numberFrom(std::mt19937 &random)
{
    static const QStringList pool = {QStringLiteral("2023-001"),
                                     QStringLiteral("2023-002"),
                                     QStringLiteral("a1"),
                                     QStringLiteral("A1"),
                                     QStringLiteral("a1 "),
                                     QStringLiteral("007"),
                                     QStringLiteral("7"),
                                     QStringLiteral("鉴字第12号"),
                                     QStringLiteral("鉴字第１２号"),
                                     QString::fromUcs4(U"\U00020000号"),
                                     QStringLiteral("")};
    const int pick = int(random() % (pool.size() + 4));
    if (pick == pool.size()) return QVariant(QMetaType(QMetaType::QString)); // null
    if (pick > pool.size()) return QStringLiteral("N%1").arg(random() % 40);
    return pool.at(pick);
}

class Shaper
{
public:
    Shaper(const QString &path, const QString &connection) : m_connection(connection)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (!db.open()) qFatal("cannot open fixture");
    }
    ~Shaper() { QSqlDatabase::removeDatabase(m_connection); }
    Shaper(const Shaper &) = delete;
    Shaper &operator=(const Shaper &) = delete;

    void exec(const QString &statement, const QVariantList &values = {})
    {
        QSqlQuery q(QSqlDatabase::database(m_connection));
        q.prepare(statement);
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec()) qFatal("fixture statement failed: %s", qPrintable(statement));
    }
    void close() { QSqlDatabase::database(m_connection).close(); }

private:
    QString m_connection;
};

void addCalcuRows(Shaper &raw, std::mt19937 &random, int count)
{
    for (int i = 0; i < count; ++i) {
        raw.exec(QStringLiteral("insert into CalcuData values (?, ?, ?, ?, ?, ?, ?, ?)"),
                 {numberFrom(random), QString::number(i), QStringLiteral("上部承重结构"),
                  QStringLiteral("柱%1").arg(random() % 5), QStringLiteral("混凝土"),
                  QString::number(random() % 9), QString::number(random() % 3),
                  QStringLiteral("5.3.%1").arg(i)});
    }
}

// Reports and calculation rows in random order, runs of one number and scattered rows, gaps
// left by deleted rows, a number stored as bytes (a blob, never equal to a text).
void makeFile(const QString &path, unsigned seed, bool indexed)
{
    QFile::remove(path);
    Shaper raw(path, QStringLiteral("shape"));
    raw.exec(schema::CreateProjectTab);
    raw.exec(schema::CreateCalcuData);
    if (indexed) {
        raw.exec(schema::CreateProjectTabIdTrigger);
        raw.exec(schema::CreateCalcuDataIndex);
    }
    std::mt19937 random(seed);
    raw.exec(QStringLiteral("BEGIN"));
    for (int i = 0; i < 30; ++i)
        raw.exec(QStringLiteral("insert into ProjectTab (ID, FileNo, ApprDate) values (?, ?, ?)"),
                 {int(random() % 1000), numberFrom(random), QStringLiteral("2023-05-06")});
    for (int block = 0; block < 12; ++block) {
        const QVariant number = numberFrom(random);
        const int rows = int(random() % 6);
        for (int r = 0; r < rows; ++r)
            raw.exec(QStringLiteral("insert into CalcuData (FileNo, PartNumber, ComponentName) "
                                    "values (?, ?, ?)"),
                     {number, QString::number(r + 1), QStringLiteral("墙%1").arg(block)});
        addCalcuRows(raw, random, int(random() % 4));
    }
    raw.exec(QStringLiteral("insert into CalcuData (FileNo, ComponentName) values (?, 'blob')"),
             {QByteArray("a1")});
    raw.exec(QStringLiteral("delete from CalcuData where rowid % 7 = 3"));
    raw.exec(QStringLiteral("COMMIT"));
    raw.close();
}

// The windows' turns while a report waits for its places (the program's handler paints), as
// the building thread sees them too; the handler goes with it, however the test ends.
class WindowTurns
{
public:
    WindowTurns()
    {
        responsive::setHandler([this] {
            ++m_count;
            m_taken = true;
        });
    }
    ~WindowTurns() { responsive::setHandler({}); }
    WindowTurns(const WindowTurns &) = delete;
    WindowTurns &operator=(const WindowTurns &) = delete;
    int count() const { return m_count; }
    bool taken() const { return m_taken; }

private:
    std::atomic_bool m_taken{false};
    int m_count = 0;
};

} // namespace

class TestCalcuPlaces : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString pathOf(const QString &name) const { return m_dir.filePath(name); }

    // Every report of the file as the window loads it against the table's own statement.
    static void compareEveryReport(ReportFile &file)
    {
        Dataset &reports = file.reports();
        if (!reports.isOpen()) reports.open();
        for (int i = 0; i < reports.recordCount(); ++i) {
            reports.moveTo(i);
            const reportstore::CalcuRows rows = file.loadCalcuRows();
            reportstore::CalcuSnapshot asFound;
            const reportstore::CalcuRows expected = reportstore::LoadCalcuRows(
                reports.database(), reports.text(QStringLiteral("FileNo")), &asFound);
            QCOMPARE(rows, expected);
            QCOMPARE(file.loadedCalcu().digest, asFound.digest);
            QCOMPARE(file.loadedCalcu().blank, asFound.blank);
        }
    }

private slots:
    void sameRowsAsTheTable_data()
    {
        QTest::addColumn<bool>("indexed");
        QTest::addColumn<unsigned>("seed");
        for (unsigned seed = 1; seed <= 4; ++seed) {
            QTest::addRow("without index, seed %u", seed) << false << seed;
            QTest::addRow("indexed, seed %u", seed) << true << seed;
        }
    }
    // Before the places are ready, once they are, and after other connections or the window
    // itself changed rows: always what the table's own statement reads. Browsing writes nothing.
    void sameRowsAsTheTable()
    {
        QFETCH(bool, indexed);
        QFETCH(unsigned, seed);
        const QString path = pathOf(QStringLiteral("r%1%2.had").arg(seed).arg(indexed));
        makeFile(path, seed, indexed);
        const QByteArray before = fileHash(path);
        {
            ReportFile file(path);
            compareEveryReport(file);
            if (QTest::currentTestFailed()) return; // the places may or may not be ready yet
            file.calcuPlaces().waitUntilBuilt();
            QCOMPARE(file.calcuPlaces().isReady(), !indexed);
            compareEveryReport(file);
            if (QTest::currentTestFailed()) return;
        }
        QCOMPARE(fileHash(path), before);

        ReportFile file(path);
        file.calcuPlaces().waitUntilBuilt();
        compareEveryReport(file);
        if (QTest::currentTestFailed()) return;
        {
            // Another program moves rows of every kind of number after the places were built.
            Shaper other(path, QStringLiteral("other"));
            std::mt19937 random(seed + 100);
            other.exec(QStringLiteral("BEGIN"));
            addCalcuRows(other, random, 25);
            other.exec(QStringLiteral("delete from CalcuData where rowid % 5 = 1"));
            other.exec(QStringLiteral("update CalcuData set FileNo = 'a1' where rowid % 4 = 2"));
            other.exec(QStringLiteral("COMMIT"));
            other.close();
        }
        compareEveryReport(file);
        if (QTest::currentTestFailed()) return;
        file.calcuPlaces().waitUntilBuilt();
        QCOMPARE(file.calcuPlaces().isReady(), !indexed);
        compareEveryReport(file);
        if (QTest::currentTestFailed()) return;
        // The window's own store: afterwards the file has its index.
        Dataset &reports = file.reports();
        for (int i = 0; i < reports.recordCount(); ++i) {
            reports.moveTo(i);
            if (!reports.text(QStringLiteral("FileNo")).isEmpty()) break;
        }
        QVERIFY(!reports.text(QStringLiteral("FileNo")).isEmpty());
        reportstore::CalcuRows rows = file.loadCalcuRows();
        rows.append(reportstore::CalcuRow{});
        file.store(rows);
        compareEveryReport(file);
        if (QTest::currentTestFailed()) return;
        file.calcuPlaces().waitUntilBuilt();
        QVERIFY(!file.calcuPlaces().isReady());
        compareEveryReport(file);
        if (QTest::currentTestFailed()) return;
    }

    // Places still being built are waited for with the windows painting (a report read
    // without them scans the whole table on the window's thread). The build is held until the
    // windows have had their turn.
    void aReportWaitsForThePlacesWithTheWindowsPainting()
    {
        const QString path = pathOf(QStringLiteral("held.had"));
        makeFile(path, 7, false);
        Shaper window(path, QStringLiteral("window"));
        const QSqlDatabase db = QSqlDatabase::database(QStringLiteral("window"));
        const WindowTurns turns;
        std::vector<CalcuPlaces::Range> expected;
        {
            CalcuPlaces ready(db, path, [] { return true; });
            ready.waitUntilBuilt();
            const CalcuPlaces::Reading reading(db);
            expected = ready.rangesOf(QStringLiteral("a1")).value_or(expected);
        }
        QVERIFY(!expected.empty());
        CalcuPlaces held(db, path, [&] {
            // Bounded, so that a wrong build fails the test instead of hanging it.
            for (int i = 0; i < 500 && !turns.taken(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return true;
        });
        held.waitWhileBuilding();
        std::optional<std::vector<CalcuPlaces::Range>> ranges;
        {
            const CalcuPlaces::Reading reading(db);
            ranges = held.rangesOf(QStringLiteral("a1"));
        }
        QVERIFY(turns.count() > 0);
        QVERIFY(ranges.has_value());
        QCOMPARE(ranges->size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE(ranges->at(i).first, expected.at(i).first);
            QCOMPARE(ranges->at(i).last, expected.at(i).last);
        }
    }

    // Places found stale because another program wrote the file are built again, and the
    // report waits for them as it waits at the opening (with the windows painting), not by a
    // pass over the whole table on the window's thread. The rebuild is held until the windows
    // have had their turn.
    void aReportWaitsForPlacesBuiltAgainAfterAnotherProgramWrote()
    {
        const QString path = pathOf(QStringLiteral("rebuilt.had"));
        makeFile(path, 11, false);
        Shaper window(path, QStringLiteral("window"));
        const QSqlDatabase db = QSqlDatabase::database(QStringLiteral("window"));
        std::atomic_bool hold{false};
        const WindowTurns turns;
        CalcuPlaces places(db, path, [&] {
            // Bounded, so that a read that does not wait fails the test instead of hanging it.
            for (int i = 0; hold && i < 500 && !turns.taken(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return true;
        });
        places.waitUntilBuilt();
        QVERIFY(places.isReady());
        Dataset reports(QStringLiteral("window"));
        reports.setSelection({QStringLiteral("ProjectTab"), QString(), QStringLiteral("rowid")});
        reports.open();
        reportstore::ReportStore store;
        store.setPlaces(&places);
        store.load(reports);
        QCOMPARE(turns.count(), 0);
        {
            Shaper other(path, QStringLiteral("other"));
            std::mt19937 random(12);
            addCalcuRows(other, random, 30);
            other.close();
        }
        hold = true;
        for (int i = 0; i < reports.recordCount(); ++i) {
            reports.moveTo(i);
            const reportstore::CalcuRows rows = store.load(reports);
            reportstore::CalcuSnapshot asFound;
            QCOMPARE(rows, reportstore::LoadCalcuRows(db, reports.text(QStringLiteral("FileNo")),
                                                      &asFound));
            QCOMPARE(store.loaded().digest, asFound.digest);
            QVERIFY(places.isReady());
        }
        QVERIFY(turns.count() > 0);
    }
};

QTEST_GUILESS_MAIN(TestCalcuPlaces)
#include "tst_calcuplaces.moc"
