/*
 * Qt Test suite for the calculation table of a report. It covers four areas: the row helpers that
 * edit a CalcuRows list in memory, the storage of those rows in an SQLite report file (save, load,
 * rename, length limits and transactions), the report store that writes a report row together with
 * its rows and refuses stale writes from a second window, and the chooser vocabularies with the
 * clause lookup. init() gives every test function a fresh database file and connection, and
 * cleanup() closes it again. Window opens a second, separate connection to that same file, the way
 * a report window would, so two windows can work on it at once. Most tests are data-driven: a
 * _data function fills the table and the test reads each row with QFETCH.
 */
#include "AppError.h"
#include "AppState.h"
#include "CalcuTable.h"
#include "Chooser.h"
#include "Dataset.h"
#include "ReportDatabase.h"
#include "ReportStore.h"
#include "Schema.h"
#include "Sql.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace assess;
using namespace reportstore;

namespace {

// Rows whose column 1 reads "r1", "r2", ... so that moves are visible.
CalcuRows markedRows(int n)
{
    // The list starts with n default rows, and then only the part column is filled in.
    CalcuRows rows(n);
    for (int i = 0; i < n; ++i)
        rows[i][ColBldgConstitute] = QStringLiteral("r%1").arg(i + 1);
    // Renumbering fills the PartNumber column, so markedRows(3) is described as "1:r1 2:r2 3:r3",
    // as the rowActions table expects.
    renumberCalcuRows(rows);
    return rows;
}

// Gives each row as PartNumber:BldgConstitute, joined by spaces; an empty list gives an empty
// string, which the tables use for "heading only".
QString describe(const CalcuRows &rows)
{
    QStringList out;
    for (const CalcuRow &r : rows)
        out << r[ColPartNumber] + QLatin1Char(':') + r[ColBldgConstitute];
    return out.join(QLatin1Char(' '));
}

// All seven cells are filled, in grid column order, and only the structure differs, so rows under
// different reports can be told apart by that one cell.
CalcuRow fullRow(const QString &structure)
{
    return {QStringLiteral("1"),  QStringLiteral("承重结构"), QStringLiteral("墙段"),   structure,
            QStringLiteral("40"), QStringLiteral("2"),        QStringLiteral("4.3.4-2")};
}

// Each character lies outside the Basic Multilingual Plane and takes two UTF-16 units, so
// astral(20) has QString length 40 while holding 20 characters; the length tests rely on this to
// see whether characters or units are counted.
QString astral(int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += QString::fromUcs4(U"\U00020000"); // 𠀀
    return s;
}

// A report window's side of one report database: its connection, report dataset and store.
struct Window
{
    // Each Window gets its own connection name, so two windows on one file hold separate
    // connections and datasets.
    explicit Window(const QString &path, const QString &name) : connection(name), reports(name)
    {
        reportdb::open(path, name);
        reports.setSelection({QStringLiteral("ProjectTab")});
        reports.open();
    }
    // Members are destroyed in reverse order, so the dataset, closed here, goes before the
    // connection it was opened on.
    ~Window() { reports.close(); }
    sql::Connection connection;
    Dataset reports;
    ReportStore store;
    CalcuRows rows; // the grid
    // recNo counts from 1 while moveTo counts from 0. The grid is replaced by what the store loads
    // for the report that is now current.
    void show(int recNo)
    {
        reports.moveTo(recNo - 1);
        rows = store.load(reports);
    }
};

} // namespace

class TestCalcuTable : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The connection of the current test function; it is replaced in init() and released in
    // cleanup().
    QSqlDatabase m_db;
    // Gives every test function a new connection name and file: report1.had, report2.had and so
    // on.
    int m_serial = 0;

    // The fixture's file name, which Window opens a second time.
    QString path() const { return m_db.databaseName(); }

    // Reports "1", "2", "3", each with one calculation row whose structure is "砌体<n>".
    void threeReports()
    {
        // ID and FileNo carry the same number, so the rows of report n are stored under FileNo
        // "n".
        QSqlQuery q(m_db);
        for (int i = 1; i <= 3; ++i) {
            QVERIFY(q.exec(
                QStringLiteral("insert into ProjectTab (ID, FileNo) values (%1, '%1')").arg(i)));
            SaveCalcuRows(m_db, QString::number(i), {fullRow(QStringLiteral("砌体%1").arg(i))});
        }
    }

    // A number with no stored rows still loads as one empty row, so this gives "" for it.
    QString structureUnder(const QString &fileNo)
    {
        QStringList out;
        for (const CalcuRow &r : LoadCalcuRows(m_db, fileNo))
            out << r[ColComponentStructure];
        return out.join(QLatin1Char(','));
    }

    // One value, the statement finished at once (an open reader would hold the file).
    QVariant scalar(const QString &statement)
    {
        QSqlQuery q(m_db);
        // qFatal ends the whole run, because QVERIFY can only be used in a function that returns
        // nothing.
        if (!q.exec(statement) || !q.next()) qFatal("query failed");
        return q.value(0);
    }

    // Tests pass "1" as the condition to count every row in CalcuData, across all reports.
    int countRows(const QString &where)
    {
        QSqlQuery q(m_db);
        if (!q.exec(QStringLiteral("select count(*) from CalcuData where ") + where) || !q.next())
            qFatal("count failed");
        return q.value(0).toInt();
    }

private slots:
    void init()
    {
        // A fresh report database for each test function.
        QVERIFY(m_dir.isValid());
        // Incrementing before use keeps each connection name unused, so addDatabase never replaces
        // a live connection.
        const QString name = QStringLiteral("report%1").arg(++m_serial);
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        // The file lives in the temporary directory, so it goes away together with m_dir.
        m_db.setDatabaseName(m_dir.filePath(name + QStringLiteral(".had")));
        QVERIFY(m_db.open());
        QSqlQuery q(m_db);
        // Same schema statements the twin file in the comparison test is built from, so both files
        // start alike.
        QVERIFY(q.exec(schema::CreateProjectTab));
        QVERIFY(q.exec(schema::CreateCalcuData));
        QVERIFY(q.exec(schema::CreateCalcuDataIndex));
    }
    void cleanup()
    {
        // The name has to be read before m_db is reset, since an invalid handle no longer has it.
        const QString name = m_db.connectionName();
        m_db.close();
        // The handle is dropped before removeDatabase, because Qt warns of a connection still in
        // use while a QSqlDatabase object for it exists.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }

    // Storing the rows a window loaded leaves the table as writing every row again leaves it,
    // whatever was stored: the rows it does not write are those stored exactly so already.
    void storingLoadedRowsStoresWhatRewritingStores_data()
    {
        // Each entry is the value list of one CalcuData insert for report 7, in the order
        // PartNumber, BldgConstitute, ComponentName, ComponentStructure, ComponentTotal,
        // DangerComponentNumber, correspondingFileItem.
        QTest::addColumn<QStringList>("stored");
        const QString full = QStringLiteral("'承重结构','墙段','砌体','40','2','4.3.4-2'");
        const QString marked = QStringLiteral("'r2','','','','',''");
        QTest::newRow("numbered as the grid numbers them")
            << QStringList{QStringLiteral("'1',") + full, QStringLiteral("'2',") + marked};
        // The stored numbers 3 and 1 differ from the 1 and 2 the grid shows after loading.
        QTest::newRow("numbered with gaps")
            << QStringList{QStringLiteral("'3',") + full, QStringLiteral("'1',") + marked};
        // NULL cells instead of empty texts.
        QTest::newRow("null cells")
            << QStringList{QStringLiteral("'1','r1',null,null,null,null,null")};
        // Integer and real values, which the typeof comparison tells apart from the same digits
        // stored as text.
        QTest::newRow("numbers stored as numbers")
            << QStringList{QStringLiteral("1,'r1','',2.5,40,0,''")};
        QTest::newRow("none") << QStringList{};
        QTest::newRow("one empty row") << QStringList{QStringLiteral("'1','','','','','',''")};
        // The doubled quotes are SQL escapes for a quoted 墙; the blanks around r1 test that
        // nothing is trimmed; the structure cell holds 20 astral characters, the most allowed.
        QTest::newRow("quotes, blanks, astral")
            << QStringList{QStringLiteral("'1',' r1 ','''墙''','%1','','',''").arg(astral(20))};
    }
    void storingLoadedRowsStoresWhatRewritingStores()
    {
        QFETCH(QStringList, stored);
        // The twin holds the same data as the fixture. The window's store runs on the fixture, a
        // plain full rewrite runs on the twin, and then the two tables are compared.
        const QString twinName = m_db.connectionName() + QStringLiteral("twin");
        {
            QSqlDatabase twin = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), twinName);
            twin.setDatabaseName(m_dir.filePath(twinName + QStringLiteral(".had")));
            QVERIFY(twin.open());
            QSqlQuery make(twin);
            for (const QString &statement :
                 {schema::CreateProjectTab, schema::CreateCalcuData, schema::CreateCalcuDataIndex})
                QVERIFY(make.exec(statement));
            // The same report and rows in both files, another report's row stored after them.
            for (const QSqlDatabase &db : {m_db, twin}) {
                QSqlQuery q(db);
                QVERIFY(
                    q.exec(QStringLiteral("insert into ProjectTab (ID, FileNo) values (7, '7')")));
                for (const QString &values : stored)
                    QVERIFY(
                        q.exec(QStringLiteral("insert into CalcuData (PartNumber, BldgConstitute, "
                                              "ComponentName, ComponentStructure, ComponentTotal, "
                                              "DangerComponentNumber, correspondingFileItem, "
                                              "FileNo) values (%1, '7')")
                                   .arg(values)));
                QVERIFY(q.exec(QStringLiteral(
                    "insert into CalcuData (FileNo, ComponentName) values ('8', '门')")));
            }
            CalcuRows loaded;
            {
                // The window is scoped so that its dataset and connection are closed before the
                // tables are read.
                Window window(path(), QStringLiteral("window"));
                window.show(1);
                // The grid is copied before the store, so the twin is rewritten from the rows
                // exactly as they were loaded.
                loaded = window.rows;
                // Changing a report field makes the store write the report row as well as the
                // calculation rows.
                window.reports.setText(QStringLiteral("LinkMan"), QStringLiteral("联系人"));
                window.store.store(window.reports, window.rows);
            }
            SaveCalcuRows(twin, QStringLiteral("7"), loaded); // every row written again
            // Each row becomes typeof:value for every column, joined by |. The typeof part tells
            // NULL from '' and text from numbers, even though ifnull shows NULL as empty.
            const auto table = [](const QSqlDatabase &db) {
                QStringList columns;
                for (const QString &c : schema::calcuDataColumns())
                    columns << QStringLiteral("typeof(%1) || ':' || ifnull(%1, '')").arg(c);
                QSqlQuery q(db);
                // Ordering by FileNo and then rowid compares the physical order within each
                // report, not only the set of values.
                if (!q.exec(QStringLiteral("select %1 from CalcuData order by FileNo, rowid")
                                .arg(columns.join(QStringLiteral(" || '|' || ")))))
                    qFatal("reading the rows failed");
                QStringList out;
                while (q.next())
                    out << q.value(0).toString();
                return out;
            };
            QCOMPARE(table(m_db), table(twin));
            // The twin is closed, and its handle leaves scope at the brace, before removeDatabase,
            // for the same reason as in cleanup().
            twin.close();
        }
        QSqlDatabase::removeDatabase(twinName);
    }

    // --- table as data ---

    void headingsAndNewTable()
    {
        // The headings come in grid column order, PartNumber first.
        QCOMPARE(
            calcuHeadings().join(QLatin1Char(',')),
            QStringLiteral("部位编号,房屋组成部份,构件名称,构件结构,构件总数,危险构件数,对应条文"));
        // A new table has 10 rows numbered 1 to 10, with every other cell empty.
        const CalcuRows rows = ClearCalcuTable();
        QCOMPARE(rows.size(), 10);
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i][ColPartNumber], QString::number(i + 1));
            for (int c = 1; c < CalcuColumnCount; ++c)
                QVERIFY(rows[i][c].isEmpty());
        }
    }

    // current is the 0-based current row, or -1 for none. expectedCurrent is what the action
    // returns. For example, inserting at index 2 of 5 puts an empty row numbered 3 there, moves r3
    // to r5 down by one and keeps index 2 current.
    void rowActions_data()
    {
        QTest::addColumn<int>("rowCount");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("expectedCurrent");
        QTest::newRow("insert on row 3 of 5")
            << 5 << "insert" << 2 << "1:r1 2:r2 3: 4:r3 5:r4 6:r5" << 2;
        QTest::newRow("insert without current row appends")
            << 2 << "insert" << -1 << "1:r1 2:r2 3:" << 2;
        QTest::newRow("insert into empty table") << 0 << "insert" << -1 << "1:" << 0;
        QTest::newRow("add") << 2 << "add" << 0 << "1:r1 2:r2 3:" << 2;
        QTest::newRow("add after heading only") << 0 << "add" << -1 << "1:" << 0;
        QTest::newRow("delete middle row") << 3 << "delete" << 1 << "1:r1 2:r3" << 1;
        QTest::newRow("delete last row") << 3 << "delete" << 2 << "1:r1 2:r2" << 1;
        // Deleting the only row leaves an empty list, described as "", and no current row.
        QTest::newRow("delete row 1 of 1 leaves heading only") << 1 << "delete" << 0 << "" << -1;
        QTest::newRow("delete without current row") << 2 << "delete" << -1 << "1:r1 2:r2" << -1;
        QTest::newRow("delete on heading only") << 0 << "delete" << -1 << "" << -1;
    }
    void rowActions()
    {
        QFETCH(int, rowCount);
        QFETCH(QString, action);
        QFETCH(int, current);
        QFETCH(QString, expected);
        QFETCH(int, expectedCurrent);
        CalcuRows rows = markedRows(rowCount);
        // -2 differs from every value an action is expected to return, so an action that was never
        // run cannot pass.
        int now = -2;
        if (action == QStringLiteral("insert"))
            now = insertCalcuRow(rows, current);
        else if (action == QStringLiteral("add"))
            now = addCalcuRow(rows);
        else
            now = deleteCalcuRow(rows, current);
        QCOMPARE(describe(rows), expected);
        QCOMPARE(now, expectedCurrent);
    }

    void deleteDownToHeadingThenAdd()
    {
        CalcuRows rows = markedRows(2);
        // Deleting index 1 of 2 returns 0, which is then deleted; add on the empty list gives one
        // row numbered 1 and current 0.
        int current = deleteCalcuRow(rows, 1);
        current = deleteCalcuRow(rows, current);
        QVERIFY(rows.isEmpty());
        QCOMPARE(current, -1);
        QCOMPARE(addCalcuRow(rows), 0);
        QCOMPARE(describe(rows), QStringLiteral("1:"));
    }

    // --- storage ---

    void loadWithoutStoredRowsGivesOneNumberedRow()
    {
        // A report with nothing stored still loads as one row numbered 1, so the grid is never
        // empty.
        const CalcuRows rows = LoadCalcuRows(m_db, QStringLiteral("2004-001"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][ColPartNumber], QStringLiteral("1"));
        for (int c = 1; c < CalcuColumnCount; ++c)
            QVERIFY(rows[0][c].isEmpty());
    }

    void storeAndReload()
    {
        // The middle row is a default row, which checks how empty cells are stored.
        CalcuRows rows = {fullRow(QStringLiteral("砌体")), CalcuRow{},
                          fullRow(QStringLiteral("混凝土"))};
        // The stale 7 is saved as it stands; the expected rows are renumbered to 1, 2, 3 because
        // loading renumbers.
        rows[0][ColPartNumber] = QStringLiteral("7"); // stale number: reload renumbers
        // Rows of another report, which the saves for 2004-001 must leave alone.
        SaveCalcuRows(m_db, QStringLiteral("other"), {fullRow(QStringLiteral("木结构"))});
        SaveCalcuRows(m_db, QStringLiteral("2004-001"), rows);
        SaveCalcuRows(m_db, QStringLiteral("2004-001"), rows); // replaces, does not add

        CalcuRows expected = rows;
        renumberCalcuRows(expected);
        QCOMPARE(LoadCalcuRows(m_db, QStringLiteral("2004-001")), expected);
        QCOMPARE(countRows(QStringLiteral("FileNo = '2004-001'")), 3);
        // Empty cells are stored as empty texts, never NULL.
        QCOMPARE(countRows(QStringLiteral("BldgConstitute = '' and correspondingFileItem = ''")),
                 1);
        QCOMPARE(countRows(QStringLiteral("FileNo = 'other'")), 1);
    }

    void newReportStoresTenEmptyRows()
    {
        // Round trip of a new table: 10 stored rows load back as the same 10 numbered empty rows.
        SaveCalcuRows(m_db, QStringLiteral("2004-002"), ClearCalcuTable());
        QCOMPARE(countRows(QStringLiteral("FileNo = '2004-002' and ComponentName = ''")), 10);
        QCOMPARE(LoadCalcuRows(m_db, QStringLiteral("2004-002")), ClearCalcuTable());
    }

    void nullNumberIsTheEmptyNumber()
    {
        // A null report number is saved as '' and found again under an empty number.
        SaveCalcuRows(m_db, QString(), {fullRow(QStringLiteral("砌体"))});
        QCOMPARE(countRows(QStringLiteral("FileNo = ''")), 1);
        QCOMPARE(LoadCalcuRows(m_db, QStringLiteral(""))[0][ColComponentStructure],
                 QStringLiteral("砌体"));
    }

    void overlongTextRefusedBeforeWriting_data()
    {
        QTest::addColumn<QString>("fileNo");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("mention");
        // column is the cell made too long, or -1 when the report number itself is the overlong
        // text; mention is the name the error must contain.
        QTest::newRow("clause") << "2004-001" << int(ColCorrespondingFileItem)
                                << "correspondingFileItem";
        QTest::newRow("part") << "2004-001" << int(ColBldgConstitute) << "BldgConstitute";
        QTest::newRow("row number") << "2004-001" << int(ColPartNumber) << "PartNumber";
        // This number is 22 characters long, so it breaks the limit without any cell doing so.
        QTest::newRow("report number") << "2004-001-0000000000000" << -1 << "FileNo";
    }
    void overlongTextRefusedBeforeWriting()
    {
        QFETCH(QString, fileNo);
        QFETCH(int, column);
        QFETCH(QString, mention);
        const CalcuRows before = {fullRow(QStringLiteral("砌体"))};
        // Stored under the first CalcuTextLimit characters, so the overlong-number case also has
        // earlier rows to compare with after the refusal.
        SaveCalcuRows(m_db, fileNo.left(CalcuTextLimit), before);

        CalcuRows rows = {fullRow(QStringLiteral("钢结构")), fullRow(QStringLiteral("木结构"))};
        // The bad cell is in the second row, so writing the first row before checking the second
        // would show in the comparisons below.
        if (column >= 0) rows[1][column] = QString(CalcuTextLimit + 1, QChar(0x623F)); // 21 × 房
        try {
            SaveCalcuRows(m_db, fileNo, rows);
            QFAIL("no error");
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(mention), qPrintable(e.message()));
        }
        QCOMPARE(LoadCalcuRows(m_db, fileNo.left(CalcuTextLimit)), before);
        // Only the single earlier row exists in the whole table afterwards.
        QCOMPARE(countRows(QStringLiteral("1")), 1);
    }

    void failingInsertLeavesPreviousRows()
    {
        CalcuRows before = {fullRow(QStringLiteral("砌体")), fullRow(QStringLiteral("混凝土"))};
        renumberCalcuRows(before);
        SaveCalcuRows(m_db, QStringLiteral("2004-001"), before);
        // The database refuses the third row of the next store.
        QSqlQuery q(m_db);
        // The trigger aborts only the insert of part number 3, after rows 1 and 2 of the same save
        // went in.
        QVERIFY(q.exec(QStringLiteral(
            "Create Trigger RefuseThird Before Insert On CalcuData When new.PartNumber = '3' "
            "Begin Select Raise(Abort, 'disk says no'); End")));

        try {
            // markedRows(4) numbers its rows 1 to 4, so the third insert is the one refused.
            SaveCalcuRows(m_db, QStringLiteral("2004-001"), markedRows(4));
            QFAIL("no error");
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("disk says no")), qPrintable(e.message()));
            // The error names the row that failed as well as the database's message.
            QVERIFY2(e.message().contains(QStringLiteral("第3行")), qPrintable(e.message()));
        }
        QCOMPARE(LoadCalcuRows(m_db, QStringLiteral("2004-001")), before);
        // No transaction was left open behind the failure.
        QVERIFY(m_db.transaction());
        QVERIFY(m_db.commit());
    }

    void storeJoinsCallerTransaction_data()
    {
        QTest::addColumn<bool>("failing");
        QTest::addColumn<bool>("commit");
        QTest::newRow("caller rolls back") << false << false;
        QTest::newRow("caller commits") << false << true;
        QTest::newRow("store fails, caller rolls back") << true << false;
    }
    void storeJoinsCallerTransaction()
    {
        QFETCH(bool, failing);
        QFETCH(bool, commit);
        const CalcuRows before = {fullRow(QStringLiteral("砌体"))};
        SaveCalcuRows(m_db, QStringLiteral("2004-001"), before);
        CalcuRows after = markedRows(2);
        if (failing)
            after[1][ColComponentStructure] = QString(CalcuTextLimit + 1, QLatin1Char('x'));

        QVERIFY(m_db.transaction());
        QSqlQuery q(m_db);
        // The caller's own write in the same transaction, whose fate must follow the caller's
        // commit or rollback.
        QVERIFY(q.exec(QStringLiteral("Insert into ProjectTab (FileNo) values ('2004-001')")));
        bool stored = true;
        try {
            SaveCalcuRows(m_db, QStringLiteral("2004-001"), after);
        } catch (const AppError &) {
            stored = false;
        }
        QCOMPARE(stored, !failing);
        // The caller's transaction is still open and still the caller's to end.
        QVERIFY(commit ? m_db.commit() : m_db.rollback());

        QVERIFY(q.exec(QStringLiteral("select count(*) from ProjectTab")) && q.next());
        QCOMPARE(q.value(0).toInt(), commit ? 1 : 0);
        // After a rollback both the report row and the rows are as before; after a commit both
        // hold the new state.
        QCOMPARE(LoadCalcuRows(m_db, QStringLiteral("2004-001")), commit ? after : before);
    }

    void charactersBeyondTheBasicPlaneCountOnce_data()
    {
        QTest::addColumn<int>("column"); // -1: the report number
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("accepted");
        // 11 astral characters are 22 UTF-16 units, so accepting them shows that characters are
        // counted, not units.
        QTest::newRow("11 in a cell") << int(ColComponentName) << 11 << true;
        QTest::newRow("20 in a cell") << int(ColComponentName) << 20 << true;
        QTest::newRow("21 in a cell") << int(ColComponentName) << 21 << false;
        QTest::newRow("20 in the number") << -1 << 20 << true;
        QTest::newRow("21 in the number") << -1 << 21 << false;
    }
    void charactersBeyondTheBasicPlaneCountOnce()
    {
        QFETCH(int, column);
        QFETCH(int, count);
        QFETCH(bool, accepted);
        CalcuRows rows = {fullRow(QStringLiteral("砌体"))};
        QString fileNo = QStringLiteral("2004-001");
        if (column < 0)
            fileNo = astral(count);
        else
            rows[0][column] = astral(count);
        try {
            SaveCalcuRows(m_db, fileNo, rows);
            QVERIFY(accepted);
            QCOMPARE(LoadCalcuRows(m_db, fileNo), rows);
        } catch (const AppError &e) {
            QVERIFY2(!accepted, qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("超过20个字符")), qPrintable(e.message()));
            // Nothing was stored before, so a refused save must leave the table empty.
            QCOMPARE(countRows(QStringLiteral("1")), 0);
        }
    }

    // Leaving the report-number field: the same length check and one transaction.
    void renameChecksLengthAndIsAllOrNothing_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("failOnSecondRow");
        // The rename starts from two rows under 2004-001.
        QTest::addColumn<QString>("mention"); // empty: renamed
        QTest::newRow("renamed") << "2004-002" << false << "";
        // 20 astral characters take 40 UTF-16 units and must still be accepted.
        QTest::newRow("20 characters beyond the basic plane") << astral(20) << false << "";
        QTest::newRow("21 characters") << QString(21, QLatin1Char('9')) << false << "超过20个字符";
        QTest::newRow("database refuses the second row") << "2004-002" << true << "no second";
    }
    void renameChecksLengthAndIsAllOrNothing()
    {
        QFETCH(QString, to);
        QFETCH(bool, failOnSecondRow);
        QFETCH(QString, mention);
        CalcuRows rows = {fullRow(QStringLiteral("砌体")), fullRow(QStringLiteral("混凝土"))};
        renumberCalcuRows(rows);
        SaveCalcuRows(m_db, QStringLiteral("2004-001"), rows);
        if (failOnSecondRow)
            QVERIFY(QSqlQuery(m_db).exec(QStringLiteral(
                "Create Trigger NoSecond Before Update On CalcuData When old.PartNumber = "
                "'2' Begin Select Raise(Abort, 'no second'); End")));
        try {
            RenameCalcuRows(m_db, QStringLiteral("2004-001"), to);
            QVERIFY2(mention.isEmpty(), "renamed");
            QCOMPARE(LoadCalcuRows(m_db, to), rows);
            QCOMPARE(countRows(QStringLiteral("FileNo = '2004-001'")), 0);
        } catch (const AppError &e) {
            QVERIFY2(!mention.isEmpty() && e.message().contains(mention), qPrintable(e.message()));
            QCOMPARE(LoadCalcuRows(m_db, QStringLiteral("2004-001")), rows);
            // After a failed rename both rows are still under the old number and nothing was
            // copied.
            QCOMPARE(countRows(QStringLiteral("1")), 2);
        }
    }

    // The report row and its calculation rows are stored together; a new number takes the rows.
    void reportStoreMovesRowsWithTheNumber_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("cell");
        QTest::addColumn<bool>("stored");
        // A new number must take the report's rows with it; a refused store changes neither the
        // report row nor the rows.
        QTest::newRow("same number") << "2"
                                     << "砌体新" << true;
        QTest::newRow("new number") << "2-新"
                                    << "砌体新" << true;
        QTest::newRow("number too long") << QString(21, QLatin1Char('9')) << "砌体新" << false;
        QTest::newRow("cell too long") << "2-新" << QString(21, QChar(0x623F)) << false;
    }
    void reportStoreMovesRowsWithTheNumber()
    {
        QFETCH(QString, number);
        QFETCH(QString, cell);
        QFETCH(bool, stored);
        threeReports();
        // The window shows report 2, whose one row holds 砌体2.
        Window w(path(), QStringLiteral("winA"));
        w.show(2);
        QCOMPARE(w.rows[0][ColComponentStructure], QStringLiteral("砌体2"));
        w.reports.setText(QStringLiteral("FileNo"), number);
        w.rows[0][ColComponentStructure] = cell;
        try {
            w.store.store(w.reports, w.rows);
            QVERIFY(stored);
        } catch (const AppError &e) {
            QVERIFY2(!stored, qPrintable(e.message()));
            // After a refusal the dataset stays in Edit, so the user's change is not lost.
            QCOMPARE(w.reports.state(), Dataset::State::Edit);
        }
        QCOMPARE(scalar(QStringLiteral("select FileNo from ProjectTab where ID = 2")).toString(),
                 stored ? number : QStringLiteral("2"));
        QCOMPARE(structureUnder(stored ? number : QStringLiteral("2")),
                 stored ? cell : QStringLiteral("砌体2"));
        // Each of the three reports keeps exactly one row, so no rows are left under the old
        // number.
        QCOMPARE(countRows(QStringLiteral("1")), 3); // nothing left under a number no report holds
        if (stored) {
            // The window stores again on the stored state, also after a row-only store (a pending
            // row goes into the list), without a false conflict.
            w.reports.setText(QStringLiteral("Client"), QStringLiteral("委托人"));
            // Posting stores the report row alone first; the next store must then accept the
            // posted state as current.
            w.reports.post();
            w.rows[0][ColComponentTotal] = QStringLiteral("41");
            w.store.store(w.reports, w.rows);
            QCOMPARE(LoadCalcuRows(m_db, number)[0][ColComponentTotal], QStringLiteral("41"));
        }
    }

    // Two windows on one file; window B shows report 3 while window A changes the file.
    void secondWindowNeverOverwrites_data()
    {
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("conflict");
        // In the reuse case window A deletes report 3 and appends a new one that gets the same row
        // id, so matching by row id alone would miss the change.
        QTest::newRow("report deleted, new report took its row id") << "reuse" << true;
        QTest::newRow("only the calculation rows stored") << "rows" << true;
        QTest::newRow("another report stored") << "other report" << false;
    }
    void secondWindowNeverOverwrites()
    {
        QFETCH(QString, other);
        QFETCH(bool, conflict);
        threeReports();
        Window a(path(), QStringLiteral("winA"));
        Window b(path(), QStringLiteral("winB"));
        b.show(3);
        // Window A shows report 1 only in the "other report" case, and report 3, the one window B
        // shows, in the others.
        a.show(other == QLatin1String("other report") ? 1 : 3);
        // Report 3's row id is taken before window A changes anything.
        const qint64 r3 = b.reports.currentRowId();
        if (other == QLatin1String("reuse")) {
            a.reports.remove();
            a.reports.append();
            a.reports.setText(QStringLiteral("FileNo"), QStringLiteral("甲-4"));
            a.rows = {fullRow(QStringLiteral("甲的"))};
            a.store.store(a.reports, a.rows);
            QCOMPARE(a.reports.currentRowId(), r3); // SQLite reused the row id
        } else {
            a.rows[0][ColComponentStructure] = QStringLiteral("甲的");
            // Editing without changing a field makes the store write the report row again.
            a.reports.edit(); // the row goes back unchanged, as a Save writes it
            a.store.store(a.reports, a.rows);
        }
        // The row count after window A's store; a refused store by window B must keep it.
        const int rowsBefore = countRows(QStringLiteral("1"));

        b.reports.setText(QStringLiteral("Client"), QStringLiteral("乙的委托人"));
        b.rows[0][ColComponentStructure] = QStringLiteral("乙的");
        try {
            b.store.store(b.reports, b.rows);
            QVERIFY(!conflict);
        } catch (const ConflictError &e) {
            QVERIFY2(conflict, qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("另一个窗口或程序")),
                     qPrintable(e.message()));
        }
        if (!conflict) {
            QCOMPARE(structureUnder(QStringLiteral("3")), QStringLiteral("乙的"));
            return;
        }
        // Window A's report is intact, nothing of B was written, B keeps its edits.
        const QString aNumber =
            other == QLatin1String("reuse") ? QStringLiteral("甲-4") : QStringLiteral("3");
        QCOMPARE(structureUnder(aNumber), QStringLiteral("甲的"));
        QCOMPARE(countRows(QStringLiteral("1")), rowsBefore);
        // Window B's Client value must not reach any report row.
        QCOMPARE(scalar(QStringLiteral("select count(*) from ProjectTab where Client is not null"))
                     .toInt(),
                 0);
        QCOMPARE(b.reports.state(), Dataset::State::Edit);
        QCOMPARE(b.reports.text(QStringLiteral("Client")), QStringLiteral("乙的委托人"));

        // Reloading shows what is stored; the stale table is not written blind, a loaded one is.
        b.reports.refresh();
        QVERIFY_THROWS_EXCEPTION(AppError, b.store.store(b.reports, b.rows));
        QCOMPARE(structureUnder(aNumber), QStringLiteral("甲的"));
        // Loading again takes up the stored state, and a store from it is accepted.
        b.rows = b.store.load(b.reports);
        QCOMPARE(b.reports.text(QStringLiteral("FileNo")), aNumber);
        QCOMPARE(b.rows[0][ColComponentStructure], QStringLiteral("甲的"));
        b.rows[0][ColComponentTotal] = QStringLiteral("99");
        b.store.store(b.reports, b.rows);
        QCOMPARE(LoadCalcuRows(m_db, aNumber)[0][ColComponentTotal], QStringLiteral("99"));
    }

    // --- chooser ---

    void chooserVocabularies_data()
    {
        // gridColumn is the grid column the chooser opens for. Columns are shown as heading/width
        // and entries as caption text. Empty strings mean the column has no chooser content.
        QTest::addColumn<int>("gridColumn");
        QTest::addColumn<QString>("columns");
        QTest::addColumn<QString>("entries");
        QTest::newRow("part") << 1 << "序号/40 房屋组成部分/100"
                              << "1 地基基础|2 承重结构|3 围护结构";
        QTest::newRow("member") << 2 << "序号/40 构件名称/100"
                                << "1 地基|2 基础|3 柱|4 墙段|5 主梁|6 屋架|7 次梁|8 板|9 围护构件";
        QTest::newRow("structure") << 3 << "序号/40 构件结构/100"
                                   << "1 地基|2 基础|3 砌体|4 混凝土|5 木结构|6 钢结构|7 简易结构";
        // The clause column has headings but no fixed entries.
        QTest::newRow("clause") << 6 << "序号/60 条文/1000"
                                << "";
        QTest::newRow("total") << 4 << ""
                               << "";
        QTest::newRow("dangerous") << 5 << ""
                                   << "";
        QTest::newRow("row number") << 0 << ""
                                    << "";
    }
    void chooserVocabularies()
    {
        QFETCH(int, gridColumn);
        QFETCH(QString, columns);
        QFETCH(QString, entries);
        const ChooserContent content = chooserContent(gridColumn);
        QStringList c, e;
        for (const ChooserColumn &col : content.columns)
            c << col.heading + QLatin1Char('/') + QString::number(col.width);
        for (const ChooserEntry &en : content.entries)
            e << en.caption + QLatin1Char(' ') + en.text;
        QCOMPARE(c.join(QLatin1Char(' ')), columns);
        QCOMPARE(e.join(QLatin1Char('|')), entries);
    }

    void choiceWritesNumberOrText()
    {
        const ChooserEntry clause{QStringLiteral("4.3.4-1"), QStringLiteral("受压构件…")};
        // For the clause column the caption, the clause number, goes into the cell; for the others
        // the text does.
        QCOMPARE(choiceText(ColCorrespondingFileItem, clause), QStringLiteral("4.3.4-1"));
        QCOMPARE(choiceText(ColBldgConstitute, {QStringLiteral("2"), QStringLiteral("承重结构")}),
                 QStringLiteral("承重结构"));
    }

    void clauseLookUp_data()
    {
        QTest::addColumn<QString>("part");
        QTest::addColumn<QString>("structure");
        QTest::addColumn<int>("count");
        QTest::newRow("load-bearing masonry") << "承重结构"
                                              << "砌体" << 10;
        QTest::newRow("enclosure concrete") << "围护结构"
                                            << "混凝土" << 7;
        QTest::newRow("foundation ground") << "地基基础"
                                           << "地基" << 3;
        // A partial part name finds nothing, so the lookup compares whole values.
        QTest::newRow("no wildcard is added") << "承重"
                                              << "砌体" << 0;
        QTest::newRow("empty cells") << ""
                                     << "" << 0;
    }
    void clauseLookUp()
    {
        QFETCH(QString, part);
        QFETCH(QString, structure);
        QFETCH(int, count);

        // The oracle is the clause list the database was generated from.
        QFile tsv(QStringLiteral(CLAUSES_TSV_PATH));
        // The first line of the list is a header and is skipped. Each line has part, structure,
        // number and text, and the text is trimmed so a trailing carriage return does not count.
        QVERIFY(tsv.open(QIODevice::ReadOnly));
        QList<QPair<QString, QString>> expected;
        const QStringList lines = QString::fromUtf8(tsv.readAll()).split(QLatin1Char('\n'));
        for (const QString &line : lines.mid(1)) {
            const QStringList f = line.split(QLatin1Char('\t'));
            if (f.size() == 4 && f[0] == part && f[1] == structure)
                expected.append({f[2], f[3].trimmed()});
        }
        QCOMPARE(expected.size(), count);

        // The clause lookup without a path is run with the application directory set here.
        appState().appDir = QStringLiteral(LUMAREL_APPDIR_PATH);
        QList<QPair<QString, QString>> found;
        for (const ChooserEntry &e : lookUpClauses(part, structure))
            found.append({e.caption, e.text});
        QCOMPARE(found, expected);
    }

    void clauseDatabaseFailures_data()
    {
        // The content "sqlite" stands for a copy of the report fixture, a valid SQLite file that
        // lacks the clause table.
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::addColumn<QString>("mention");
        QTest::newRow("missing") << QByteArray() << "不存在";
        QTest::newRow("not a database")
            << QByteArray(4096, 'x') << "文件不是数据库（file is not a database）";
        QTest::newRow("no clause table")
            << QByteArray("sqlite") << "缺少所需的数据表（no such table: ApprStandar）";
    }
    void clauseDatabaseFailures()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, mention);
        const QString path = m_dir.filePath(
            QStringLiteral("clauses-%1.mdb").arg(QString::fromUtf8(QTest::currentDataTag())));
        if (content == "sqlite") {
            // A readable database without the table: the report fixture is one.
            QFile::copy(m_db.databaseName(), path);
        } else if (!content.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        try {
            lookUpClauses(QStringLiteral("承重结构"), QStringLiteral("砌体"), path);
            QFAIL("no error");
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(mention), qPrintable(e.message()));
            // Every failure names the clause database as well as the cause.
            QVERIFY2(e.message().contains(QStringLiteral("条文数据库")), qPrintable(e.message()));
        }
        // The lookup must not leave a file behind at a path that did not exist.
        if (content.isEmpty()) QVERIFY(!QFile::exists(path)); // looking did not create it
    }
};

// Runs the tests with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestCalcuTable)
#include "tst_calcutable.moc"
