#include "AppError.h"
#include "AppState.h"
#include "Dataset.h"
#include "ReportDatabase.h"
#include "ReportFile.h"
#include "ScriptedPrompter.h"
#include "Sql.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

// A report database file as the source of a window's reports: what two windows (or a window and
// another program) on one file see of each other, without a window.
namespace {

QByteArray fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

calcudata::CalcuRows rowsOf(std::initializer_list<const char *> members)
{
    calcudata::CalcuRows rows;
    for (const char *member : members) {
        calcudata::CalcuRow row;
        row[calcudata::ColBldgConstitute] = QStringLiteral("上部承重结构");
        row[calcudata::ColComponentName] = QString::fromUtf8(member);
        row[calcudata::ColComponentTotal] = QStringLiteral("10");
        rows << row;
    }
    calcudata::renumberCalcuRows(rows);
    return rows;
}

QStringList membersOf(const calcudata::CalcuRows &rows)
{
    QStringList out;
    for (const calcudata::CalcuRow &row : rows)
        out << row.at(calcudata::ColComponentName);
    return out;
}

QVariant valueIn(const QString &path, const QString &statement)
{
    const sql::Connection c = reportdb::openConnection(path, QStringLiteral("look"));
    QSqlQuery q = sql::exec(c.database(), statement);
    return q.next() ? q.value(0) : QVariant();
}

// The source shown on its first report, with that report's calculation rows loaded.
calcudata::CalcuRows openOnFirst(ReportFile &source)
{
    source.reports().open();
    return source.loadCalcuRows();
}

} // namespace

class TestReportSource : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;

    // Two reports, R1 with two calculation rows, R2 with none.
    void makeFixture()
    {
        m_path = m_dir.filePath(QStringLiteral("source.had"));
        QFile::remove(m_path);
        reportdb::create(m_path);
        ReportFile source(m_path);
        Dataset &reports = source.reports();
        reports.open();
        for (const char *number : {"R1", "R2"}) {
            reports.append();
            reports.setText(QStringLiteral("FileNo"), QString::fromLatin1(number));
            reports.setText(QStringLiteral("Client"), QStringLiteral("委托人"));
            source.store(number == QByteArray("R1") ? rowsOf({"梁", "柱"}) : rowsOf({}));
        }
    }

private slots:
    void init()
    {
        appState().appDir = m_dir.path();
        makeFixture();
    }

    void storesTheReportWithItsCalculationRows()
    {
        ReportFile source(m_path);
        QCOMPARE(source.location(), m_path);
        QCOMPARE(membersOf(openOnFirst(source)),
                 (QStringList{QStringLiteral("梁"), QStringLiteral("柱")}));
        QVERIFY(!source.changedElsewhere());

        // A new number takes the rows along; nothing stays under the old one.
        source.reports().setText(QStringLiteral("FileNo"), QStringLiteral("R9"));
        source.store(rowsOf({"墙"}));
        QCOMPARE(valueIn(m_path, QStringLiteral("select count(*) from CalcuData where FileNo = "
                                                "'R1'"))
                     .toInt(),
                 0);
        QCOMPARE(valueIn(m_path, QStringLiteral("select ComponentName from CalcuData where "
                                                "FileNo = 'R9'"))
                     .toString(),
                 QStringLiteral("墙"));
        // Its own store is no change made elsewhere.
        QVERIFY(!source.changedElsewhere());

        // A column too long: nothing of the report is written.
        const QByteArray before = fileHash(m_path);
        source.reports().setText(QStringLiteral("Client"), QStringLiteral("新的委托人"));
        calcudata::CalcuRows tooLong = rowsOf({"梁"});
        tooLong[0][calcudata::ColComponentName] = QString(21, QChar(u'梁'));
        QVERIFY_THROWS_EXCEPTION(AppError, source.store(tooLong));
        QCOMPARE(fileHash(m_path), before);
        QCOMPARE(source.reports().state(), Dataset::State::Edit); // the edit is kept
    }

    void refusesToOverwriteWhatChangedElsewhere_data()
    {
        QTest::addColumn<QString>("otherChanges");
        QTest::addColumn<bool>("deleting");
        QTest::newRow("store over a changed row") << "row" << false;
        QTest::newRow("store over changed calculation rows") << "calculation" << false;
        QTest::newRow("store over a deleted report") << "delete" << false;
        QTest::newRow("delete a changed report") << "row" << true;
    }
    void refusesToOverwriteWhatChangedElsewhere()
    {
        QFETCH(QString, otherChanges);
        QFETCH(bool, deleting);
        ReportFile mine(m_path);
        openOnFirst(mine);
        {
            ReportFile other(m_path);
            openOnFirst(other);
            if (otherChanges == QLatin1String("delete")) {
                other.remove();
            } else {
                if (otherChanges == QLatin1String("row"))
                    other.reports().setText(QStringLiteral("Client"), QStringLiteral("别人改的"));
                other.store(otherChanges == QLatin1String("row") ? rowsOf({"梁", "柱"})
                                                                 : rowsOf({"板"}));
            }
        }
        QVERIFY(mine.changedElsewhere());
        const QByteArray before = fileHash(m_path);
        if (deleting) {
            QVERIFY_THROWS_EXCEPTION(ConflictError, mine.remove());
        } else {
            mine.reports().setText(QStringLiteral("LinkMan"), QStringLiteral("我的修改"));
            QVERIFY_THROWS_EXCEPTION(ConflictError, mine.store(rowsOf({"梁"})));
            QCOMPARE(mine.reports().text(QStringLiteral("LinkMan")), QStringLiteral("我的修改"));
        }
        QCOMPARE(fileHash(m_path), before);

        // Read again, the window stores over what is there now.
        mine.reports().refresh();
        QVERIFY(!mine.changedElsewhere());
        mine.loadCalcuRows();
        mine.reports().setText(QStringLiteral("LinkMan"), QStringLiteral("重新载入后"));
        mine.store(rowsOf({"梁"}));
        QCOMPARE(valueIn(m_path, QStringLiteral("select count(*) from ProjectTab where LinkMan = "
                                                "'重新载入后'"))
                     .toInt(),
                 1);
    }

    void storesNothingOnceTheFileIsGone_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        QTest::newRow("deleted") << "deleted"
                                 << "已被删除或移走";
        QTest::newRow("replaced") << "replaced"
                                  << "已被另一个文件替换";
    }
    void storesNothingOnceTheFileIsGone()
    {
        QFETCH(QString, how);
        QFETCH(QString, reason);
        ScriptedPrompter prompter;
        ReportFile source(m_path);
        openOnFirst(source);
        QCOMPARE(source.goneReason(), QString());
        source.reports().setText(QStringLiteral("Client"), QStringLiteral("窗口里的修改"));

        if (how == QLatin1String("deleted")) {
            QVERIFY(QFile::remove(m_path));
        } else {
            const QString other = m_dir.filePath(QStringLiteral("other.had"));
            QFile::remove(other);
            reportdb::create(other);
            QVERIFY(std::rename(QFile::encodeName(other).constData(),
                                QFile::encodeName(m_path).constData()) == 0);
        }
        const QByteArray there = fileHash(m_path);
        QVERIFY(source.goneReason().contains(reason));
        QVERIFY_THROWS_EXCEPTION(SourceGoneError, source.store(rowsOf({"梁"})));
        QVERIFY_THROWS_EXCEPTION(SourceGoneError, source.remove());
        QCOMPARE(fileHash(m_path), there); // a file put in its place is not written

        // The database as the source reads it goes to a new file.
        const QString copy = m_dir.filePath(QStringLiteral("copy.had"));
        QFile::remove(copy);
        QVERIFY(source.saveCopy(copy));
        ReportFile copied(copy);
        QCOMPARE(membersOf(openOnFirst(copied)),
                 (QStringList{QStringLiteral("梁"), QStringLiteral("柱")}));
        QCOMPARE(copied.reports().recordCount(), 2);
        QCOMPARE(copied.goneReason(), QString());
    }

    void refusesCriteriaThatCannotBeAsked()
    {
        ReportFile source(m_path);
        const reportquery::Criteria tooLong{QDate(2004, 1, 1), QDate(2004, 12, 31),
                                            reportquery::Item::FileNo, QString(21, QChar(u'号'))};
        try {
            source.choose(tooLong);
            QFAIL("criteria beyond the column were asked");
        } catch (const AppError &e) {
            QCOMPARE(e.message(), reportquery::refusal(tooLong));
        }
        // The choice stays as it was.
        source.reports().open();
        QCOMPARE(source.reports().recordCount(), 2);
    }
};

QTEST_MAIN(TestReportSource)
#include "tst_reportsource.moc"
