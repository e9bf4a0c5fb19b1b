/*
 * Drives the report store end to end with Qt Test: making, opening and refusing report database
 * files, copying them whole or in stoppable steps, photos, the report query, writing result sets,
 * and the Dataset's moves, values, page settings and conflict checks between two connections on
 * one file. Each slot builds its own file in a temporary folder through the helpers below, calls
 * the store's functions, then checks file hashes, leftover temporary files, the AppError thrown or
 * the messages a ScriptedPrompter recorded. init points the application folder at the temporary
 * folder and drops the config file before every slot, and cleanup closes both named connections
 * after it, so no slot inherits an open database. Data-driven slots pair a _data method that fills
 * the columns with the slot that fetches them.
 */
#include "AppError.h"
#include "AppState.h"
#include "DatabaseFiles.h"
#include "Dataset.h"
#include "FileLimits.h"
#include "IniFile.h"
#include "MessageDetails.h"
#include "PageSettings.h"
#include "RawSqlite.h"
#include "ReportDatabase.h"
#include "ReportFile.h"
#include "ReportPhotos.h"
#include "ReportQuery.h"
#include "ReportRecords.h"
#include "ResultSetXml.h"
#include "SafeFile.h"
#include "Schema.h"
#include "ScriptedPrompter.h"
#include "Sql.h"
#include "Unprivileged.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTimer>
#include <QXmlStreamReader>
#include <QtTest>

#include <algorithm>
#include <future>
#include <limits>
#include <sqlite3.h>

namespace {
// The connection name most slots open their database under; cleanup closes it after every slot, so
// a slot that fails half way does not leave it registered for the next one.
const QString Conn = QStringLiteral("test");
const QString ConnB = QStringLiteral("testB"); // a second window on the same file

// SHA-256 of the whole file, used to prove that opening, refusing or reading leaves a file byte
// for byte as it was. A file that cannot be opened hashes to an empty array, so two hashes of a
// missing file compare equal.
QByteArray fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// The rows of a result set file, each its elements' texts by name; empty with the parser's
// complaint in *error when it is no well-formed result set.
QList<QMap<QString, QString>> resultRows(const QString &path, QString *error)
{
    // On an open failure the device's error text goes to *error, so callers can tell a missing
    // file from a malformed one.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return {};
    }
    QXmlStreamReader xml(&file);
    QList<QMap<QString, QString>> rows;
    // The recordset and rows wrappers are entered, not skipped, by continuing: the next
    // readNextStartElement then descends into them and reaches the row elements inside. Any other
    // element is skipped whole.
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("recordset") || xml.name() == QLatin1String("rows"))
            continue;
        if (xml.name() == QLatin1String("row")) {
            QMap<QString, QString> row;
            // readElementText consumes each child up to its end tag, so the next call finds the
            // following sibling; the loop ends at the row's end tag. A null value writes no
            // element, so its name is absent from the map, which is how the tests tell null from
            // an empty text.
            while (xml.readNextStartElement())
                row.insert(xml.name().toString(), xml.readElementText());
            rows << row;
        } else {
            xml.skipCurrentElement();
        }
    }
    *error = xml.hasError() ? xml.errorString() : QString();
    // On a parse error the rows read so far are dropped, so callers must look at *error before
    // trusting an empty list.
    return xml.hasError() ? QList<QMap<QString, QString>>() : rows;
}

// A database built by another program: the statements run on a plain connection.
void buildRaw(const QString &path, const QStringList &statements)
{
    {
        // The fixed connection name "raw" means only one such connection may exist at a time. The
        // inner block destroys the QSqlDatabase handle before removeDatabase, which Qt requires
        // for the removal to go through without a still-in-use warning. qFatal ends the whole run,
        // since no slot can mean anything on a fixture that was not built.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(path);
        if (!db.open()) qFatal("cannot build fixture");
        for (const QString &st : statements) {
            QSqlQuery q(db);
            if (!q.exec(st)) qFatal("fixture statement failed: %s", qPrintable(st));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
}

// Each appended character lies outside the basic plane and takes two UTF-16 units, so
// astral(20).size() is 40 while SQLite counts 20 characters; the length tests use this to check
// that limits count characters, not units.
QString astral(int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += QString::fromUcs4(U"\U00020000"); // 𠀀
    return s;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // WriteOnly truncates any earlier content; an empty array leaves a zero-byte file rather than
    // no file.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write fixture");
    f.write(bytes);
}
// The reports as stored: row id, FileNo, Client and LinkMan of each.
QStringList storedReports(const QSqlDatabase &db)
{
    // Rows come in rowid order and null columns turn into empty strings, so doubled blanks mark
    // them: row id 3 with FileNo "3", Client null and LinkMan "乙" reads "3 3  乙".
    QStringList rows;
    QSqlQuery q = sql::exec(
        db, QStringLiteral("select rowid, FileNo, Client, LinkMan from ProjectTab order by rowid"));
    while (q.next())
        rows << QStringLiteral("%1 %2 %3 %4")
                    .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                         q.value(3).toString());
    return rows;
}
} // namespace

// The test object; m_dir is the temporary folder every slot's files are made in, and it goes away
// with the object.
class TestStore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The database of the current slot, set by makeFixture or by slots that build their own file;
    // shared with the helpers that read it.
    QString m_path;

    QString dbPath(const QString &name) const { return m_dir.filePath(name); }
    // The writer's temporary files left in the folder.
    QStringList temporaryFiles() const
    {
        // Hidden files are listed too so that a leftover writer file is found whatever its name
        // looks like; "-journal" catches SQLite's rollback journals. Slots expect an empty list
        // after every create or copy, failed or not.
        QStringList out;
        for (const QString &name : QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden)) {
            if (SafeFile::isTempName(name) || name.endsWith(QLatin1String("-journal"))) out << name;
        }
        return out;
    }

    // A fresh report database with three reports numbered 1..3.
    void makeFixture()
    {
        // Leaves Conn open on a new file holding three reports with FileNo "1", "2" and "3" and
        // every other column null; later slots rely on those nulls (Client, LinkMan, the page
        // columns). The local Dataset goes away, the connection stays open until cleanup.
        m_path = dbPath(QStringLiteral("fixture.had"));
        QFile::remove(m_path);
        reportdb::create(m_path);
        reportdb::open(m_path, Conn);
        Dataset ds(Conn);
        ds.setSelection({QStringLiteral("ProjectTab")});
        ds.open();
        // Each append and post stores one report, so the stored order is 1, 2, 3.
        for (int i = 1; i <= 3; ++i) {
            ds.append();
            ds.setText(QStringLiteral("FileNo"), QString::number(i));
            ds.post();
        }
    }

    // Window A, standing on report 3 as window B does, changes the file the row's way.
    static void changeReport3Elsewhere(const QString &other, Dataset &a, Dataset &b)
    {
        // "reuse" deletes report 3 and adds a new one, "edit" changes report 3's Client, "delete"
        // removes it, and anything else ("edit other") edits report 1 instead. QCOMPARE and
        // QVERIFY only return from this helper, so the caller checks QTest::currentTestFailed
        // afterwards.
        const qint64 r3 = a.currentRowId();
        if (other == QLatin1String("reuse")) {
            a.remove();
            a.append();
            a.setText(QStringLiteral("FileNo"), QStringLiteral("A-new"));
            a.post();
            // SQLite gives a new row one more than the largest row id present, so deleting the
            // last row frees its id; window B's stale row id then points at a different report,
            // which is the case under test.
            QCOMPARE(a.currentRowId(), r3); // SQLite gave the new report the old row id
        } else if (other == QLatin1String("edit")) {
            a.setText(QStringLiteral("Client"), QStringLiteral("甲改"));
            a.post();
        } else if (other == QLatin1String("delete")) {
            a.remove();
            // Window B's list still has the row: stepping onto it says it is gone.
            QVERIFY(!b.rowMissing());
            b.first();
            b.last();
            QVERIFY(b.rowMissing());
        } else {
            a.first();
            a.setText(QStringLiteral("Client"), QStringLiteral("甲改"));
            a.post();
        }
    }

    // Window B stores its edit of report 3 the row's way; conflict tells whether it was
    // refused, with the message or error the user is shown checked.
    static void storeInWindowB(const QString &mine, int outcome, ScriptedPrompter &p, Dataset &b,
                               bool &conflict)
    {
        // The "move" case stores through MoveFirst, which reports a conflict as a message on the
        // prompter rather than an exception and leaves B on record 3. The other cases post or
        // remove directly and catch ConflictError, whose kind must be Deleted when a refresh would
        // find the row gone and Changed otherwise. conflict stays false if nothing is refused; it
        // is an out parameter because QVERIFY can only return void.
        if (mine == QLatin1String("move")) {
            b.setText(QStringLiteral("LinkMan"), QStringLiteral("乙"));
            conflict = !reportRecords().MoveFirst(b);
            if (conflict) {
                QVERIFY(p.messageTexts().last().startsWith(QStringLiteral("移动记录错误!\n")));
                QVERIFY(p.messageTexts().last().contains(QStringLiteral("另一个窗口或程序")));
                QCOMPARE(b.recNo(), 3);
            }
            return;
        }
        try {
            if (mine == QLatin1String("update")) {
                b.setText(QStringLiteral("LinkMan"), QStringLiteral("乙"));
                b.post();
            } else {
                b.remove();
            }
        } catch (const ConflictError &e) {
            conflict = true;
            QVERIFY2(e.message().contains(QStringLiteral("另一个窗口或程序")),
                     qPrintable(e.message()));
            QCOMPARE(e.kind(), outcome == int(Dataset::RowStatus::Gone)
                                   ? ConflictError::Kind::Deleted
                                   : ConflictError::Kind::Changed);
        }
    }

private slots:
    // Runs before every slot: configPath then lies in the temporary folder, and removing it makes
    // the page defaults start from their initial values.
    void init()
    {
        appState().appDir = m_dir.path();
        QFile::remove(appState().configPath());
    }
    // Runs after every slot, even one that failed, so both windows' connections are closed before
    // the next slot builds its file.
    void cleanup()
    {
        reportdb::close(Conn);
        reportdb::close(ConnB);
    }

    void schemaAsCreated()
    {
        const QString path = dbPath(QStringLiteral("schema.had"));
        reportdb::create(path);
        QSqlDatabase db = reportdb::open(path, Conn);
        const QString projectTab = QStringLiteral(
            "ID:INT identity,FileNo:varchar(20),Client:varchar(40),TrustDate:DATETIME,"
            "LinkMan:varchar(10),LinkPhone:varchar(20),Address:varchar(60),"
            "PropertyRightMan:varchar(60),BldgPurpose:varchar(20),BuildYear:varchar(12),"
            "StrucStyle:varchar(20),BuildAreaHowff:float,BuildAreaTrade:float,"
            "BuildAreaGarage:float,BuildAreaFactory:float,BuildAreaOther:float,"
            "PlaneShape:varchar(20),Layers:varchar(10),PropertyRightAttr:varchar(10),"
            "PropertyRightCertificate:varchar(30),Memory:varchar(60),ApprPurpose:varchar(40),"
            "DangerCircs:TEXT,ApprCircs:TEXT,ShatterReason0:TEXT,ShatterReason:TEXT,"
            "ApprConclusion:TEXT,DisposalAdvi:TEXT,Surveyor:varchar(20),ApprUnit:varchar(20),"
            "Appraiser:varchar(20),Assessor:varchar(20),AuthorizedMan:varchar(20),"
            "ApprDate:DATETIME,PageStyle:varchar(20),PageWidth:int,PageHeight:int,"
            "PageOrientation:int,TopMargin:int,BottomMargin:int,LeftMargin:int,RightMargin:int,"
            "FooterMargin:int,CovOffsetRightSpace:int,CovOffsetBottomSpace:int,CovRowSpace:int,"
            "CovPrnSelAppraisor:int,CovPrnSelAssessor:int,CovPrnSelAuthorizedMan:int,"
            "ApprCircsRowCount:int,ShatterReasonRowCount:int,ApprConclusionRowCount:int,"
            "DisposalAdviRowCount:int,RowMaxCharCount:int,ClientWidth:int,PhoneWidth:int,"
            "version:varchar(20)");
        const QString calcuData = QStringLiteral(
            "FileNo:varchar(20),PartNumber:varchar(20),BldgConstitute:varchar(20),"
            "ComponentName:varchar(20),ComponentStructure:varchar(20),ComponentTotal:varchar(20),"
            "DangerComponentNumber:varchar(20),correspondingFileItem:varchar(20)");
        // A structured binding over an initializer list of pairs runs the same checks on both
        // tables.
        for (const auto &[table, expected] : {std::pair{QStringLiteral("ProjectTab"), projectTab},
                                              std::pair{QStringLiteral("CalcuData"), calcuData}}) {
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)));
            QStringList got;
            while (q.next())
                got << q.value(1).toString() + QLatin1Char(':') + q.value(2).toString();
            // The engine spells standard type names in capitals ("int" reads back as "INT").
            QCOMPARE(got.join(QLatin1Char(',')).toLower().split(QLatin1Char(',')),
                     expected.toLower().split(QLatin1Char(',')));
            QSqlQuery count(db);
            QVERIFY(count.exec(QStringLiteral("select count(*) from %1").arg(table)) &&
                    count.next());
            QCOMPARE(count.value(0).toInt(), 0);
        }
    }

    void createOverExistingFile()
    {
        // Without its second argument CreateReportDatabase must refuse to replace an existing file
        // and must not prompt; the prompter's empty call list proves it asked nothing. With true
        // it replaces the file, and the new ProjectTab has no rows.
        ScriptedPrompter p;
        const QString path = dbPath(QStringLiteral("existing.had"));
        writeFile(path, "keep me");

        // Store asks nothing: without the window's yes the file stays.
        QVERIFY(!reportRecords().CreateReportDatabase(path));
        QVERIFY(p.calls.isEmpty());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("keep me"));
        f.close();

        QVERIFY(reportRecords().CreateReportDatabase(path, true));
        QSqlDatabase db = reportdb::open(path, Conn);
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("select count(*) from ProjectTab")) && q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }

    // A database that cannot be made whole (the disk fills up) leaves nothing behind, journal
    // included; a database made is a document of the user (umask).
    void createIsWholeOrNothing()
    {
        // A Chinese name with a blank exercises path handling; the file is removed so the first
        // create starts from nothing.
        const QString path = dbPath(QStringLiteral("新 数据库.had"));
        QFile::remove(path);
        QString message;
        {
            // With the size limit in scope, create is expected to fail with a message about the
            // disk; the limit ends with the block, before the second create.
            FileSizeLimit limit(4096);
            try {
                reportdb::create(path);
            } catch (const AppError &e) {
                message = e.message();
            }
        }
        QVERIFY2(message.contains(QStringLiteral("磁盘")), qPrintable(message)); // in Chinese
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(temporaryFiles(), QStringList());
        {
            // With umask 027 the new file's mode is 0666 with the group write and all other bits
            // cleared: 0666 & ~027 = 0640, which is what the check expects.
            const ScopedUmask scoped{027};
            reportdb::create(path);
        }
        QCOMPARE(fileMode(path), 0640);
        QCOMPARE(temporaryFiles(), QStringList());
    }

    void createCannotDelete()
    {
        // A directory at the path cannot be deleted as a file, so the replace must fail with an
        // error message, caption and error icon naming the path, and leave the directory in place.
        ScriptedPrompter p;
        const QString path = dbPath(QStringLiteral("adir.had"));
        QVERIFY(QDir().mkpath(path));
        QVERIFY(!reportRecords().CreateReportDatabase(path, true));
        QCOMPARE(p.calls.last().text, QStringLiteral("不能删除数据库 ") + path);
        QCOMPARE(p.calls.last().caption, QStringLiteral("删除数据库错误!"));
        QCOMPARE(p.calls.last().icon, Prompter::Icon::Error);
        QVERIFY(QFileInfo(path).isDir());
    }

    void openRefusesWhatIsNoReportDatabase_data()
    {
        QTest::addColumn<QString>("name");
        // A null array means no file is made, "<dir>" means a directory, and QByteArray("") is not
        // null, so it makes a zero-byte file; isNull is what tells these apart.
        QTest::addColumn<QByteArray>("content"); // null = do not create
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "missing.had" << QByteArray() << "文件不存在";
        QTest::newRow("text file") << "text.had" << QByteArray("这是文本\r\n") << "格式不对";
        QTest::newRow("zero bytes") << "empty.had" << QByteArray("") << "空的";
        QTest::newRow("directory") << "folder.had" << QByteArray("<dir>") << "文件夹";
    }
    void openRefusesWhatIsNoReportDatabase()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        const QString path = dbPath(name);
        // The "<dir>" marker is compared first so a directory is made instead of writing those
        // bytes.
        if (content == "<dir>")
            QVERIFY(QDir().mkpath(path));
        else if (!content.isNull())
            writeFile(path, content);
        try {
            reportdb::open(path, Conn);
            QFAIL("opened");
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
            // Every refusal names the file in the platform's native separators, so the user can
            // tell which file was meant.
            QVERIFY(e.message().contains(QDir::toNativeSeparators(path)));
        }
        // A refused open must not leave the connection name registered.
        QVERIFY(!QSqlDatabase::contains(Conn));
        // A failed open of a missing file must not create it, and the other files must still be
        // there.
        QCOMPARE(QFileInfo::exists(path), !content.isNull());
        if (content.isNull()) QVERIFY(!QFileInfo::exists(path + QStringLiteral("-journal")));
    }

    // Scrambles bytes 100 to 4095, the rest of the first page after the header, so the schema can
    // no longer be read; qMin keeps the loop inside a file shorter than that. The second half
    // builds a sound SQLite file with an unrelated table, which must be refused for lacking the
    // report tables.
    void openRefusesDamagedAndForeignDatabases()
    {
        makeFixture();
        reportdb::close(Conn);
        QFile f(m_path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // Scramble the schema page after the 100-byte header.
        for (int i = 100; i < qMin(4096, int(bytes.size())); ++i)
            bytes[i] = char(0xA5);
        f.seek(0);
        f.write(bytes);
        f.close();
        QVERIFY_THROWS_EXCEPTION(AppError, reportdb::open(m_path, Conn));
        QVERIFY(!QSqlDatabase::contains(Conn));

        // A sound SQLite file without the report tables.
        const QString other = dbPath(QStringLiteral("other.had"));
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
            db.setDatabaseName(other);
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("create table t(x)")));
            db.close();
        }
        // The block has destroyed the handle, so the raw connection can be removed before the open
        // under test.
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));
        try {
            reportdb::open(other, Conn);
            QFAIL("opened");
        } catch (const AppError &e) {
            QVERIFY(e.message().contains(QStringLiteral("不是报告数据库")));
        }
    }

    // Files handed over as a user would: each is refused with its reason and left byte for byte.
    void openRefusesHostileFilesUntouched_data()
    {
        // "bytes" writes the bytes column as the file, "sql" runs the statements on a plain
        // connection, and the other two build a many-page report file and then damage it.
        QTest::addColumn<QString>("make"); // "bytes", "sql", "truncated" or "damaged page"
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("sql");
        QTest::addColumn<QString>("reason");
        // Variants are made by plain text replacement in the real create statements, so each
        // replacement relies on the exact spelling of schema::CreateProjectTab and
        // schema::CreateCalcuData; if a pattern no longer matches, the variant equals the sound
        // schema and that row's open would succeed.
        const QString pt = schema::CreateProjectTab;
        const QString cd = schema::CreateCalcuData;
        const auto with = [](QString text, const char *from, const char *to) {
            return text.replace(QLatin1String(from), QLatin1String(to));
        };
        QTest::newRow("text renamed .had")
            << "bytes" << QByteArray("鉴定报告\r\n") << QStringList() << "格式不对";
        QTest::newRow("zero bytes") << "bytes" << QByteArray("") << QStringList() << "空的";
        QTest::newRow("truncated") << "truncated" << QByteArray() << QStringList() << "损坏";
        QTest::newRow("damaged table page")
            << "damaged page" << QByteArray() << QStringList() << "损坏";
        // Each "sql" row builds a schema that differs from the expected one in one way; reason is
        // a part the refusal message must contain.
        QTest::newRow("another schema")
            << "sql" << QByteArray() << QStringList{QStringLiteral("create table t(x)")}
            << "不是报告数据库：数据库中没有鉴定报告数据表 ProjectTab";
        QTest::newRow("no CalcuData")
            << "sql" << QByteArray() << QStringList{pt} << "没有鉴定报告数据表 CalcuData";
        QTest::newRow("ProjectTab without ID")
            << "sql" << QByteArray() << QStringList{with(pt, "ID INT identity,", ""), cd}
            << "缺少列 ID";
        QTest::newRow("extra column")
            << "sql" << QByteArray()
            << QStringList{with(pt, "version varchar(20)", "version varchar(20),Extra int"), cd}
            << "多出列 Extra";
        QTest::newRow("CalcuData missing column")
            << "sql" << QByteArray()
            << QStringList{pt, with(cd, ",correspondingFileItem varchar(20)", "")}
            << "CalcuData 缺少列 correspondingFileItem";
        QTest::newRow("generated column")
            << "sql" << QByteArray()
            << QStringList{with(pt, "BuildAreaHowff float,",
                                "BuildAreaHowff float,Twice float generated always as "
                                "(BuildAreaHowff*2),"),
                           cd}
            << "生成列或隐藏列 Twice";
        QTest::newRow("stored generated column")
            << "sql" << QByteArray()
            << QStringList{pt, with(cd, "PartNumber varchar(20),",
                                    "PartNumber varchar(20),Up varchar(20) generated always as "
                                    "(upper(FileNo)) stored,")}
            << "生成列或隐藏列 Up";
        QTest::newRow("number declared integer")
            << "sql" << QByteArray()
            << QStringList{with(pt, "FileNo varchar(20)", "FileNo integer"), cd}
            << "FileNo 的类型是“INTEGER”";
        QTest::newRow("longer report number")
            << "sql" << QByteArray()
            << QStringList{pt, with(cd, "FileNo varchar(20)", "FileNo varchar(200)")}
            << "FileNo 的类型是“varchar(200)”";
        QTest::newRow("ProjectTab is a view")
            << "sql" << QByteArray()
            << QStringList{with(pt, "ProjectTab", "Reports"), cd,
                           QStringLiteral("create view ProjectTab as select * from Reports")}
            << "ProjectTab 不是数据表";
        // WITHOUT ROWID tables need a primary key, so ID is made the primary key before the clause
        // is appended.
        QTest::newRow("without row ids")
            << "sql" << QByteArray()
            << QStringList{with(with(pt, "ID INT identity", "ID INT identity primary key"),
                                "version varchar(20))", "version varchar(20)) without rowid"),
                           cd}
            << "WITHOUT ROWID";
        QTest::newRow("foreign trigger")
            << "sql" << QByteArray()
            << QStringList{pt, cd,
                           QStringLiteral("create trigger Wipe after update on ProjectTab begin "
                                          "delete from CalcuData; end")}
            << "触发器 Wipe";
        QTest::newRow("another program's photo table")
            << "sql" << QByteArray()
            << QStringList{pt, cd,
                           QStringLiteral("create table ReportPhoto (Id integer, Picture blob)")}
            << "ReportPhoto 缺少列";
        QTest::newRow("photos as a view")
            << "sql" << QByteArray()
            << QStringList{pt, cd, QStringLiteral("create view ReportPhoto as select 1 as x")}
            << "ReportPhoto 不是数据表";
    }
    void openRefusesHostileFilesUntouched()
    {
        QFETCH(QString, make);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, sql);
        QFETCH(QString, reason);
        // A Chinese path with blanks, as users name their files.
        const QString path = dbPath(
            QStringLiteral("鉴定 报告 %1.had").arg(QString::fromUtf8(QTest::currentDataTag())));
        QFile::remove(path);
        if (make == QLatin1String("bytes")) {
            writeFile(path, bytes);
        } else if (make == QLatin1String("sql")) {
            buildRaw(path, sql);
        } else {
            // Enough reports for the table to span many pages.
            buildRaw(path, {schema::CreateProjectTab, schema::CreateCalcuData,
                            QStringLiteral(
                                "with recursive n(i) as (select 1 union all select i + 1 from n "
                                "where i < 200) insert into ProjectTab (FileNo, ApprCircs) "
                                "select i, printf('%.300c', '房') from n")});
            // sqlite_master gives the table's root page number; pages are numbered from 1, so with
            // 4096-byte pages page 2 starts at byte 4096, which is the (page - 1) * 4096 used
            // below.
            qint64 page = 0;
            {
                // The inner block closes this connection before the file is changed on disk.
                const sql::Connection raw =
                    sql::Connection::openSqlite(path, QStringLiteral("root"));
                QSqlQuery q =
                    sql::exec(raw.database(), QStringLiteral("select rootpage from sqlite_master "
                                                             "where name = 'ProjectTab'"));
                QVERIFY(q.next());
                page = q.value(0).toLongLong();
            }
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            if (make == QLatin1String("truncated")) {
                // Checked first so that cutting the file to three pages really removes pages.
                QVERIFY(f.size() > 3 * 4096);
                QVERIFY(f.resize(3 * 4096));
            } else {
                QVERIFY(f.seek((page - 1) * 4096));
                // The first bytes of the root page are its header, so overwriting them leaves a
                // page SQLite cannot take as a table page.
                f.write(QByteArray(8, char(0x7f))); // no valid page type
            }
            f.close();
        }
        // Hashed before the open; together with the checks for a journal and a WAL file, this
        // proves a refusal writes nothing at all.
        const QByteArray before = fileHash(path);
        try {
            reportdb::open(path, Conn);
            QFAIL("opened");
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QDir::toNativeSeparators(path)), qPrintable(e.message()));
        }
        QVERIFY(!QSqlDatabase::contains(Conn));
        QCOMPARE(fileHash(path), before);
        QVERIFY(!QFileInfo::exists(path + QStringLiteral("-journal")));
        QVERIFY(!QFileInfo::exists(path + QStringLiteral("-wal")));
    }

    // Another program holds the file: it is in use, not damaged, and stays as it is.
    // A copy that fails (the disk fills up) leaves an older copy of that name as it was, says
    // why, and leaves no temporary file; a copy made is a document of the user (umask) and a
    // copy it replaces keeps its mode.
    void copyIsWholeOrNothing_data()
    {
        // The second row puts the source in WAL mode, which the copy is expected to handle through
        // the engine rather than as raw bytes.
        QTest::addColumn<bool>("wal");
        QTest::newRow("bytes") << false;
        QTest::newRow("WAL, through the engine") << true;
    }
    void copyIsWholeOrNothing()
    {
        QFETCH(bool, wal);
        m_path = dbPath(QStringLiteral("源.had"));
        QFile::remove(m_path);
        // 300 reports of 1500 three-byte characters: 300 × 1500 × 3 = 1,350,000 bytes of text, far
        // past the 64 KB limit below.
        buildRaw(m_path,
                 {schema::CreateProjectTab, schema::CreateCalcuData,
                  QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n "
                                 "where i < 300) insert into ProjectTab (FileNo, ApprCircs) "
                                 "select i, printf('%.1500c', '房') from n")});
        // The WAL journal mode is stored in the file itself, so it stays in force after this
        // connection closes at the end of the block.
        if (wal) {
            const sql::Connection raw = sql::Connection::openSqlite(m_path, QStringLiteral("wal"));
            sql::exec(raw.database(), QStringLiteral("PRAGMA journal_mode=WAL"));
        }
        const QString target = dbPath(QStringLiteral("副本 旧.had"));
        writeFile(target, "the older copy");
        // The older copy is set to 0640 so that the later successful copy can be shown to keep the
        // mode of the file it replaces.
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0640) == 0);
        ScriptedPrompter p;
        bool copied = true;
        {
            FileSizeLimit limit(64 * 1024); // the source has about 1 MB
            // The limit ends with the block, so only this copy runs under it.
            copied = CopyDatabaseFile(m_path, target);
        }
        QVERIFY(!copied);
        const QStringList shown = p.messageTexts();
        QCOMPARE(shown.size(), 1); // the failure; store asks nothing (the window asked)
        QVERIFY2(shown.at(0).startsWith(QStringLiteral("复制 ")) &&
                     shown.at(0).contains(QStringLiteral("不能写入文件")) &&
                     shown.at(0).contains(QStringLiteral("文件太大")),
                 qPrintable(shown.at(0)));
        QFile old(target);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("the older copy"));
        QCOMPARE(temporaryFiles(), QStringList());

        // Without the limit the copy succeeds over the older file, and its mode stays 0640 rather
        // than following the umask.
        QVERIFY(CopyDatabaseFile(m_path, target));
        QCOMPARE(fileMode(target), 0640);
        const QString fresh = dbPath(QStringLiteral("副本 新.had"));
        QFile::remove(fresh);
        {
            // A fresh target under umask 022 gets 0666 & ~022 = 0644.
            const ScopedUmask scoped{022};
            QVERIFY(CopyDatabaseFile(m_path, fresh));
        }
        QCOMPARE(fileMode(fresh), 0644);
        QCOMPARE(temporaryFiles(), QStringList());
    }

    // Save As copies in steps: a copy stopped at any step leaves neither the target nor a
    // temporary file, and says nothing; a finished one opens with every report.
    void copyInStepsCanBeStopped_data()
    {
        // stopAt n means the n-th progress call returns false. reports sets the size: 4000 × 1500
        // × 3 bytes is about 18 MB, 24000 reports about 108 MB.
        QTest::addColumn<int>("stopAt"); // the progress call that answers "stop"; 0 = never
        QTest::addColumn<bool>("wal");   // a file another program put in WAL mode
        QTest::addColumn<int>("reports");
        QTest::newRow("finished") << 0 << false << 4000;
        QTest::newRow("stopped at once") << 1 << false << 4000;
        QTest::newRow("stopped half way") << 3 << false << 4000;
        QTest::newRow("WAL finished") << 0 << true << 4000;
        QTest::newRow("WAL stopped half way") << 3 << true << 4000;
        // Past 64 MB the copy drops from memory what it has put on the disk.
        QTest::newRow("finished, 110 MB") << 0 << false << 24000;
    }
    void copyInStepsCanBeStopped()
    {
        QFETCH(int, stopAt);
        QFETCH(bool, wal);
        QFETCH(int, reports);
        // Enough pages for several steps.
        m_path = dbPath(QStringLiteral("large.had"));
        QFile::remove(m_path);
        buildRaw(m_path,
                 {schema::CreateProjectTab, schema::CreateCalcuData,
                  QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n "
                                 "where i < %1) insert into ProjectTab (FileNo, ApprCircs) "
                                 "select i, printf('%.1500c', '房') from n")
                      .arg(reports)});
        if (wal) {
            const sql::Connection raw = sql::Connection::openSqlite(m_path, QStringLiteral("wal"));
            sql::exec(raw.database(), QStringLiteral("PRAGMA journal_mode=WAL"));
        }
        // The target's name carries stopAt so each row copies to a file of its own.
        const QString target = dbPath(QStringLiteral("副本 %1.had").arg(stopAt));
        QFile::remove(target);
        ScriptedPrompter p;
        QList<int> seen;
        // The calling thread's events are handled while the copy runs, not only in the steps.
        int ticks = 0;
        int ticksBeforeLastStep = 0;
        QTimer ticker;
        ticker.setInterval(0);
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start();
        // The callback returns true to go on. With stopAt 3, the first two calls see sizes 1 and 2
        // and return true, the third sees 3 and returns false, so seen holds exactly stopAt values
        // when the copy stops.
        const bool copied = CopyDatabaseFile(m_path, target, [&](int permille) {
            // Only ticks seen before the final 1000 call are kept, so the check below shows events
            // ran during the copy, not only after it.
            if (permille < 1000) ticksBeforeLastStep = ticks;
            seen << permille;
            return stopAt == 0 || seen.size() < stopAt;
        });
        ticker.stop();
        // Neither a stop nor a finished copy prompts; the stopped copy must also leave no target
        // and no temporary file.
        QVERIFY(p.calls.isEmpty());
        QCOMPARE(temporaryFiles(), QStringList());
        if (stopAt > 0) {
            QVERIFY(!copied);
            QVERIFY(!QFileInfo::exists(target));
            QCOMPARE(seen.size(), stopAt);
            return;
        }
        QVERIFY(copied);
        QVERIFY2(seen.size() > 3, "copied in one step");
        QVERIFY2(ticksBeforeLastStep > 0, "no event was handled during the copy");
        // A WAL copy is written through the engine, so its bytes may differ from the source's and
        // only the byte copy is compared by hash.
        if (!wal) QCOMPARE(fileHash(target), fileHash(m_path)); // the bytes as they lie
        QVERIFY(std::is_sorted(seen.cbegin(), seen.cend()));
        QCOMPARE(seen.last(), 1000);
        // The copy must open as a report database, with every report and every character of its
        // text: 4000 reports × 1500 = 6,000,000 characters.
        reportdb::open(target, Conn);
        QSqlQuery q(QSqlDatabase::database(Conn));
        QVERIFY(q.exec(QStringLiteral("select count(*), sum(length(ApprCircs)) from ProjectTab")) &&
                q.next());
        QCOMPARE(q.value(0).toInt(), reports);
        QCOMPARE(q.value(1).toLongLong(), qint64(reports) * 1500);
    }

    void openOfLockedFileSaysInUse()
    {
        makeFixture();
        reportdb::close(Conn);
        const QByteArray before = fileHash(m_path);
        {
            // A second connection takes an exclusive lock, so the open under test meets a locked
            // file. The message must say the file is in use and must not call it damaged; ROLLBACK
            // releases the lock before the handle closes, and the hash shows nothing was written.
            QSqlDatabase other =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            other.setDatabaseName(m_path);
            QVERIFY(other.open());
            QVERIFY(QSqlQuery(other).exec(QStringLiteral("BEGIN EXCLUSIVE")));
            try {
                reportdb::open(m_path, Conn);
                QFAIL("opened");
            } catch (const AppError &e) {
                QVERIFY2(e.message().contains(QStringLiteral("正被其他窗口或程序使用")),
                         qPrintable(e.message()));
                QVERIFY2(!e.message().contains(QStringLiteral("损坏")), qPrintable(e.message()));
            }
            QVERIFY(QSqlQuery(other).exec(QStringLiteral("ROLLBACK")));
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
        QCOMPARE(fileHash(m_path), before);
    }

    // A file of ours from an older version gets the trigger and index with the first write, in
    // its transaction, once the whole file is known to be sound; opening writes nothing.
    void olderFileGetsTriggerAndIndexWithTheFirstWrite_data()
    {
        // The damaged row overwrites the last 4096 bytes, a page opening does not read, so the
        // file still opens.
        QTest::addColumn<bool>("damaged"); // garbage in a page that opening does not read
        QTest::newRow("sound") << false;
        QTest::newRow("damaged inside") << true;
    }
    void olderFileGetsTriggerAndIndexWithTheFirstWrite()
    {
        QFETCH(bool, damaged);
        const QString path = dbPath(QStringLiteral("older.had"));
        QFile::remove(path);
        buildRaw(path,
                 {schema::CreateProjectTab, schema::CreateCalcuData,
                  QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n "
                                 "where i < 100) insert into ProjectTab (FileNo, ApprCircs) "
                                 "select i, printf('%.300c', '房') from n")});
        if (damaged) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(f.size() - 4096));
            QCOMPARE(f.write(QByteArray(4096, '\x5a')), 4096);
        }
        const QByteArray before = fileHash(path);
        const auto names = [](const QSqlDatabase &db) {
            QSqlQuery q = sql::exec(db, QStringLiteral("select name from sqlite_master where type "
                                                       "in ('trigger', 'index') order by name"));
            QStringList out;
            while (q.next())
                out << q.value(0).toString();
            return out;
        };
        {
            // Opening writes nothing and adds neither the trigger nor the index; they come with
            // the first write transaction below.
            const sql::Connection c = reportdb::openConnection(path, QStringLiteral("older"));
            QCOMPARE(fileHash(path), before);
            QCOMPARE(names(c.database()), QStringList());
            QString refused;
            try {
                sql::Transaction tx(c.database());
                sql::exec(c.database(),
                          QStringLiteral("insert into ProjectTab (FileNo) values ('新')"));
                tx.commit();
            } catch (const AppError &e) {
                refused = e.message();
            }
            // A damaged file must be refused at that first write, and the file must keep its hash.
            if (damaged) {
                QVERIFY2(refused.contains(QStringLiteral("已损坏，不能写入")), qPrintable(refused));
                // The engine's own words only in the message's details.
                const qsizetype details = refused.indexOf(messagedetails::mark());
                QVERIFY2(details > 0 && refused.size() > details + 10, qPrintable(refused));
                const QString told = refused.left(details).remove(QDir::toNativeSeparators(path));
                QVERIFY2(!told.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))),
                         qPrintable(told));
                QCOMPARE(fileHash(path), before);
                return;
            }
            QCOMPARE(refused, QString());
            // After the first write both objects exist, and the new report's ID equals its row id.
            QCOMPARE(names(c.database()), (QStringList{QStringLiteral("CalcuDataFileNo"),
                                                       QStringLiteral("ProjectTabIdentity")}));
            QSqlQuery q = sql::exec(c.database(), QStringLiteral("select ID, rowid from ProjectTab "
                                                                 "where FileNo = '新'"));
            QVERIFY(q.next());
            QCOMPARE(q.value(0), q.value(1));
        }
        // Opening again writes nothing.
        const QByteArray stored = fileHash(path);
        reportdb::open(path, Conn);
        reportdb::close(Conn);
        QCOMPARE(fileHash(path), stored);
    }

    // The query as the store asks it, without a window: the date range from midnight to
    // midnight, the text anywhere in the chosen column with %, _ and \ standing for themselves.
    // A report's photos are stored in their order with their bytes, read without them, checked
    // against what was loaded, and go with the report; a file gets the table with its first.
    void photosAreStoredInOrderAndChecked()
    {
        const QString path = dbPath(QStringLiteral("photos.had"));
        QFile::remove(path);
        // An older file without the photo table; reading the photos must not create it, as the
        // unchanged hash shows.
        buildRaw(path, {schema::CreateProjectTab, schema::CreateCalcuData}); // an older file
        const QByteArray untouched = fileHash(path);
        const sql::Connection c = reportdb::openConnection(path, QStringLiteral("photos"));
        const QSqlDatabase db = c.database();
        // save runs inside a transaction that commits only when save returns, so a thrown conflict
        // leaves nothing written. It takes the list to store and the list as it was loaded, and
        // returns the stored list with ids set.
        const auto stored = [&](const reportphotos::Photos &photos,
                                const reportphotos::Photos &loaded) {
            sql::Transaction tx(db);
            const reportphotos::Photos out = reportphotos::save(db, 7, photos, loaded);
            tx.commit();
            return out;
        };
        // A new photo with no id; its image and thumbnail bytes are filled with one character so
        // each can be recognised when read back.
        const auto added = [](const QString &caption, char fill) {
            reportphotos::Photo p;
            p.caption = caption;
            p.size = QSize(40, 30);
            p.image = QByteArray(5000, fill);
            p.thumbnail = QByteArray(50, fill);
            return p;
        };
        QVERIFY(!reportphotos::hasTable(db));
        QCOMPARE(reportphotos::load(db, 7).size(), 0);
        QCOMPARE(fileHash(path), untouched); // nothing is written by reading

        reportphotos::Photos first =
            stored({added(QStringLiteral("裂缝"), 'a'), added(QStringLiteral("倾斜"), 'b')}, {});
        QVERIFY(reportphotos::hasTable(db));
        QCOMPARE(first.size(), 2);
        // Ids are assigned in the order the photos were given.
        QVERIFY(first.at(0).id >= 0 && first.at(1).id > first.at(0).id);
        QVERIFY(first.at(0).image.isEmpty()); // the bytes are not kept in the list
        QVERIFY(reportphotos::sameDescriptions(reportphotos::load(db, 7), first));
        QCOMPARE(reportphotos::image(db, first.at(1).id), QByteArray(5000, 'b'));
        QCOMPARE(reportphotos::thumbnail(db, first.at(0).id), QByteArray(50, 'a'));

        // Reordered, one caption changed and turned, one removed, one added.
        reportphotos::Photos next = {first.at(1), added(QStringLiteral("梁"), 'c')};
        next[0].caption = QStringLiteral("墙体倾斜");
        next[0].quarterTurns = 1;
        next[0].member = QStringLiteral("1|2|A-1");
        next[0].takenAt = QDateTime(QDate(2026, 11, 30), QTime(9, 15, 42));
        const reportphotos::Photos second = stored(next, first);
        QVERIFY(reportphotos::sameDescriptions(reportphotos::load(db, 7), second));
        QCOMPARE(second.at(0).id, first.at(1).id);
        QCOMPARE(reportphotos::image(db, first.at(0).id), QByteArray()); // deleted

        // Another window's list, loaded before: refused, and nothing of it is stored.
        try {
            // The list loaded before the second save no longer matches what is stored, so saving
            // against it must throw and leave the second list in place.
            stored({added(QStringLiteral("迟到"), 'd')}, first);
            QFAIL("a stale list was stored");
        } catch (const ConflictError &) {
        }
        QVERIFY(reportphotos::sameDescriptions(reportphotos::load(db, 7), second));
        QCOMPARE(reportphotos::load(db, 8).size(), 0); // another report's are its own

        {
            // remove deletes every photo of report 7 inside the transaction.
            sql::Transaction tx(db);
            reportphotos::remove(db, 7);
            tx.commit();
        }
        QCOMPARE(reportphotos::load(db, 7).size(), 0);
    }

    void reportQuery_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("text");
        // Items index the searched column: 1 searches the address, 2 the property owner, 3 the
        // client, and 0 with empty text filters by date only.
        QTest::addColumn<QString>("found"); // FileNo's in order, separated by blanks
        const QDate d4(2004, 3, 4), d5(2004, 3, 5), d6(2004, 3, 6);
        // One day, d5 to d5: report 1 at midnight is found, report 2 at 10:00 the same day is not,
        // so the range ends at the midnight that starts the to date.
        QTest::newRow("one day: only its midnight") << d5 << d5 << 0 << ""
                                                    << "1";
        // From d4 to d5: report 3 at 15:00 on d4 is in, report 2 at 10:00 on d5 is still out, and
        // the order is by the stored rows, giving "1 3". Report 5, with no date, is never found.
        QTest::newRow("earlier day whatever the time") << d4 << d5 << 0 << ""
                                                       << "1 3";
        QTest::newRow("from after to") << d6 << d4 << 0 << ""
                                       << "";
        QTest::newRow("address") << d4 << d6 << 1 << "湖区"
                                 << "1 2 3 4";
        // "abc" finds "ABC" in report 2's address, so the text search ignores case for Latin
        // letters.
        QTest::newRow("letters in either case") << d4 << d6 << 1 << "abc"
                                                << "2";
        // "%" and "_" find only the client that holds them, so they are matched as text rather
        // than as LIKE wildcards; "\\" is matched as a plain character in the same way.
        QTest::newRow("percent") << d4 << d6 << 3 << "%"
                                 << "3";
        QTest::newRow("underscore") << d4 << d6 << 3 << "_"
                                    << "4";
        QTest::newRow("backslash") << d4 << d6 << 2 << "\\"
                                   << "2";
        QTest::newRow("owner") << d4 << d6 << 2 << "李"
                               << "1";
    }
    void reportQuery()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(int, item);
        QFETCH(QString, text);
        QFETCH(QString, found);
        const QString path = dbPath(QStringLiteral("query.had"));
        QFile::remove(path);
        reportdb::create(path);
        // The rows go into the freshly created file through a plain connection; report 5 has a
        // null ApprDate.
        buildRaw(path,
                 {QStringLiteral("insert into ProjectTab (FileNo, ApprDate, Address, Client, "
                                 "PropertyRightMan) values "
                                 "('1', '2004-03-05 00:00:00', '西湖区', '甲', '李四'), "
                                 "('2', '2004-03-05 10:00:00', '西湖区 ABC 号', '乙', 'a\\b'), "
                                 "('3', '2004-03-04 15:00:00', '上湖区', '100%委托', '王'), "
                                 "('4', '2004-03-06 00:00:00', '湖区', '甲_乙', '赵'), "
                                 "('5', null, '湖区', 'x', 'y')")});
        // Asked of the file as a report source, as a window asks it.
        ReportFile source(path);
        const reportquery::Criteria criteria{from, to, reportquery::itemOf(item), text};
        // An empty refusal means the criteria are accepted; choose then narrows the reports the
        // dataset opens.
        QCOMPARE(reportquery::refusal(criteria), QString());
        source.choose(criteria);
        Dataset &reports = source.reports();
        reports.open();
        QStringList numbers;
        for (int i = 0; i < reports.recordCount(); ++i) {
            reports.moveTo(i);
            numbers << reports.text(QStringLiteral("FileNo"));
        }
        QCOMPARE(numbers.join(QLatin1Char(' ')), found);
        // Back to every report.
        source.choose(std::nullopt);
        reports.open();
        QCOMPARE(reports.recordCount(), 5);
    }

    void reportQueryRefusesTextBeyondItsColumn()
    {
        using reportquery::Item;
        // Builds criteria over one year whose text is length copies of one Chinese character, so
        // only the length decides the refusal.
        const auto refusal = [](Item item, int length) {
            return reportquery::refusal(
                {QDate(2004, 1, 1), QDate(2004, 12, 31), item, QString(length, QChar(u'房'))});
        };
        // The limits match the column widths of the schema: address 60, report number 20, client
        // 40, property owner 60; one character more is refused.
        QCOMPARE(refusal(Item::Address, 60), QString());
        QCOMPARE(refusal(Item::Address, 61),
                 QStringLiteral("查询的文字有 61 个字符，而“房屋地址”最多只有 60 个字符，"
                                "请缩短查询的文字。"));
        QCOMPARE(refusal(Item::FileNo, 20), QString());
        QVERIFY(refusal(Item::FileNo, 21).contains(QStringLiteral("“文号”最多只有 20 个字符")));
        QVERIFY(refusal(Item::Client, 41).contains(QStringLiteral("“委托人”最多只有 40 个字符")));
        QVERIFY(refusal(Item::PropertyRightMan, 61).contains(QStringLiteral("“产权人”")));
        // A character beyond the basic plane counts once, as the column counts it.
        QCOMPARE(
            reportquery::refusal({QDate(), QDate(), Item::FileNo,
                                  QString(20, QChar(u'房')).replace(0, 1, QStringLiteral("𠀀"))}),
            QString());
    }

    // A result set never fills the disk: without the room it must leave free it is not
    // written at all, and the writer says so as a skip, not as a failure.
    void resultSetKeepsTheDiskFromFilling()
    {
        makeFixture();
        Dataset ds(Conn);
        ds.setSelection({QStringLiteral("ProjectTab")});
        ds.open();
        const QString folder = dbPath(QStringLiteral("results"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/main.txt");
        QFile::remove(path);
        QString refused;
        try {
            // A keep-free amount of the largest qint64 cannot be met on any disk, so the writer
            // must throw NoRoomError, whose message starts with the disk-space text and names the
            // file, and must leave the folder empty.
            writeResultSetXml(resultSetOf(ds, m_path), ds.database(), path, nullptr,
                              std::numeric_limits<qint64>::max());
        } catch (const NoRoomError &e) {
            refused = e.message();
        }
        QVERIFY2(refused.startsWith(QStringLiteral("磁盘剩余空间不足")), qPrintable(refused));
        QVERIFY(refused.contains(QDir::toNativeSeparators(path)));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
        // Without an explicit amount, at least 1 GiB (1 << 30 bytes) is kept free.
        QVERIFY(resultSetKeepFree(path) >= (qint64(1) << 30));

        QStringList failed, skipped;
        {
            ResultSetWriter writer;
            // The asynchronous writer takes a failure callback and a skip callback; under the same
            // impossible keep-free amount it must call skip once, call failure never, and write no
            // file. wait blocks until the writer is done, before the callbacks' lists go out of
            // scope.
            writer.start(
                resultSetOf(ds, m_path), path, [&](const QString &why) { failed << why; },
                [&](const QString &why) { skipped << why; }, std::numeric_limits<qint64>::max());
            writer.wait();
        }
        QCOMPARE(failed, QStringList());
        QCOMPARE(skipped.size(), 1);
        QVERIFY(!QFile::exists(path));
        // With room to spare it is written as before.
        QVERIFY(writeResultSetXml(resultSetOf(ds, m_path), ds.database(), path, nullptr, 1));
        QVERIFY(QFile::exists(path));
    }

    // The result set is written straight from SQLite's bytes: read back, every value is the
    // text the program reads from the file (markup characters, tabs and line breaks, characters
    // beyond the basic plane, numbers in their shortest form, a text that is no UTF-8), a null
    // value has no element, and rows and columns are in their order.
    void resultSetReadsBackAsStored()
    {
        makeFixture();
        QSqlDatabase db = QSqlDatabase::database(Conn);
        QSqlQuery q(db);
        // Report 2 gets markup characters, a quote, a tab, a line break and a character outside
        // the basic plane, numbers that need care to print, an integer in a text column, bytes
        // cast to text that are not UTF-8, and an empty address; report 3 gets a negative small
        // number and text that would end a CDATA section.
        QVERIFY(q.exec(QStringLiteral(
            "update ProjectTab set Client = 'a<b>&c\"d''e\t房\n𠀀', BuildAreaHowff = 0.1 + 0.2, "
            "BuildAreaTrade = 1e21, BuildAreaGarage = 1.9024125388699959e20, "
            "Layers = 12345678901234, Memory = cast(x'41ff42' as text), "
            "Address = '' where FileNo = '2'")));
        QVERIFY(q.exec(QStringLiteral("update ProjectTab set BuildAreaHowff = -1.5e-7, Address = "
                                      "']]>&amp;' where FileNo = '3'")));
        Dataset ds(Conn);
        // The selection is table, filter and order: without report 1 and by FileNo descending, so
        // the rows come as "3", then "2".
        ds.setSelection({QStringLiteral("ProjectTab"), QStringLiteral("FileNo <> '1'"),
                         QStringLiteral("FileNo desc")});
        ds.open();
        const QString path = dbPath(QStringLiteral("main.txt"));
        QVERIFY(writeResultSetXml(resultSetOf(ds, m_path), ds.database(), path));

        QString error;
        const QList<QMap<QString, QString>> rows = resultRows(path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(rows.size(), 2);
        // The expected row is what QSqlQuery itself reads from the stored row, skipping nulls, so
        // every value in the file must equal the program's own reading of the file.
        for (int i = 0; i < 2; ++i) {
            QSqlQuery stored(db);
            QVERIFY(stored.exec(QStringLiteral("select * from ProjectTab where rowid = %1")
                                    .arg(ds.rowIdAt(i))) &&
                    stored.next());
            QMap<QString, QString> expected;
            for (int c = 0; c < stored.record().count(); ++c) {
                if (!stored.isNull(c))
                    expected.insert(stored.record().fieldName(c), stored.value(c).toString());
            }
            QCOMPARE(rows.at(i), expected);
        }
        QCOMPARE(rows.at(0).value(QStringLiteral("FileNo")), QStringLiteral("3"));
        QCOMPARE(rows.at(1).value(QStringLiteral("Client")), QStringLiteral("a<b>&c\"d'e\t房\n𠀀"));
        // 0.1 + 0.2 is written in the shortest form that reads back as the same double,
        // 0.30000000000000004.
        QCOMPARE(rows.at(1).value(QStringLiteral("BuildAreaHowff")),
                 QStringLiteral("0.30000000000000004"));
        QCOMPARE(rows.at(1).value(QStringLiteral("BuildAreaTrade")), QStringLiteral("1e+21"));
        QCOMPARE(rows.at(1).value(QStringLiteral("BuildAreaGarage")),
                 QStringLiteral("190241253886999600000")); // as long as 1.902412538869996e+20
        QCOMPARE(rows.at(1).value(QStringLiteral("Layers")), QStringLiteral("12345678901234"));
        // An empty text has an element with no text, unlike a null, which has no element.
        QCOMPARE(rows.at(1).value(QStringLiteral("Address")), QString());
        QVERIFY(rows.at(1).contains(QStringLiteral("Address")));
        QVERIFY(!rows.at(1).contains(QStringLiteral("LinkMan"))); // null
        QCOMPARE(rows.at(0).value(QStringLiteral("BuildAreaHowff")), QStringLiteral("-1.5e-07"));
    }

    // Infinity, which another program may store as a number, is no number a reader of the
    // result set takes: it is written as no value, never as "inf".
    void resultSetHoldsNoInfinity()
    {
        makeFixture();
        QSqlDatabase db = QSqlDatabase::database(Conn);
        QSqlQuery q(db);
        // SQLite reads 1e999 as positive infinity and -1e999 as negative infinity, so both columns
        // hold infinite numbers; 7.5 shows ordinary numbers are still written.
        QVERIFY(q.exec(QStringLiteral("update ProjectTab set BuildAreaOther = 1e999, "
                                      "BuildAreaFactory = -1e999, BuildAreaHowff = 7.5 "
                                      "where FileNo = '2'")));
        Dataset ds(Conn);
        ds.setSelection({QStringLiteral("ProjectTab"), QStringLiteral("FileNo = '2'")});
        ds.open();
        const QString path = dbPath(QStringLiteral("infinity.txt"));
        QVERIFY(writeResultSetXml(resultSetOf(ds, m_path), ds.database(), path));
        QString error;
        const QList<QMap<QString, QString>> rows = resultRows(path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).value(QStringLiteral("BuildAreaHowff")), QStringLiteral("7.5"));
        QVERIFY(!rows.at(0).contains(QStringLiteral("BuildAreaOther")));
        QVERIFY(!rows.at(0).contains(QStringLiteral("BuildAreaFactory")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Lower-casing the whole file and looking for "inf<" catches any element whose text ends
        // in inf, in any case.
        QVERIFY(!file.readAll().toLower().contains("inf<"));
    }

    // The rows are read in batches, each under a read transaction of its own: afterwards the
    // file is free for another writer at once, and a transaction of the caller's stays open.
    // The file (megabytes, written in whole blocks past the page cache and the rest at the end)
    // reads back with every row's text in its place.
    void resultSetLeavesTheFileAsItFoundIt_data()
    {
        QTest::addColumn<bool>("inTransaction");
        QTest::newRow("no transaction") << false;
        QTest::newRow("within the caller's transaction") << true;
    }
    void resultSetLeavesTheFileAsItFoundIt()
    {
        QFETCH(bool, inTransaction);
        makeFixture();
        QSqlDatabase db = QSqlDatabase::database(Conn);
        QSqlQuery q(db);
        // More rows than one batch, and more bytes than one block of writing.
        QVERIFY(q.exec(QStringLiteral("insert into ProjectTab (FileNo) select FileNo || '-' || "
                                      "x from ProjectTab, (with recursive n(x) as (select 1 "
                                      "union all select x + 1 from n where x < 300) "
                                      "select x from n)")));
        // zeroblob(n) hex-encodes to n pairs of "00", each replaced by one character, so a row
        // gets rowid % 997 + 500 characters after its number and colon: row id 1 gets 501.
        QVERIFY(q.exec(QStringLiteral("update ProjectTab set DangerCircs = FileNo || ':' || "
                                      "replace(hex(zeroblob(rowid % 997 + 500)), '00', '房')")));
        // Within the caller's transaction one uncommitted report is added; the same connection
        // sees it, making 904.
        if (inTransaction) {
            QVERIFY(db.transaction());
            QVERIFY(q.exec(QStringLiteral("insert into ProjectTab (FileNo) values ('未提交')")));
        }
        Dataset ds(Conn);
        ds.setSelection({QStringLiteral("ProjectTab")});
        ds.open();
        QCOMPARE(ds.recordCount(), inTransaction ? 904 : 903);
        const QString path = dbPath(QStringLiteral("main.txt"));
        QVERIFY(writeResultSetXml(resultSetOf(ds, m_path), ds.database(), path));
        QVERIFY(QFileInfo(path).size() > 2 * 1024 * 1024);
        QString error;
        const QList<QMap<QString, QString>> rows = resultRows(path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        for (const QMap<QString, QString> &row : rows) {
            const QString circs = row.value(QStringLiteral("DangerCircs"));
            // The uncommitted report has no DangerCircs, so it is skipped; every other row must
            // hold its own number and exactly the characters after the colon.
            if (row.value(QStringLiteral("FileNo")) == QStringLiteral("未提交")) continue;
            QVERIFY2(circs.startsWith(row.value(QStringLiteral("FileNo")) + QLatin1Char(':')) &&
                         circs.count(QChar(u'房')) >= 500 &&
                         circs.count(QChar(u'房')) == circs.size() - circs.indexOf(u':') - 1,
                     qPrintable(circs.left(40)));
        }
        QCOMPARE(rows.size(), inTransaction ? 904 : 903);
        // sqlite3_get_autocommit is nonzero when no transaction is open: the writer must end its
        // own transactions and leave the caller's open.
        QCOMPARE(sqlite3_get_autocommit(rawsqlite::handleOf(db)) != 0, !inTransaction);
        if (inTransaction) {
            // Rolling back the caller's transaction drops the uncommitted report, so the count is
            // 903 again; finish releases the statement before another connection writes.
            QVERIFY(db.rollback());
            QVERIFY(q.exec(QStringLiteral("select count(*) from ProjectTab")) && q.next());
            QCOMPARE(q.value(0).toInt(), 903);
            q.finish();
        }
        // Another connection that does not wait writes at once.
        {
            QSqlDatabase other =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            other.setDatabaseName(m_path);
            // A busy timeout of 0 makes the update fail at once if any lock were still held, so
            // its success shows the writer released the file.
            other.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
            QVERIFY(other.open());
            QSqlQuery w(other);
            QVERIFY2(
                w.exec(QStringLiteral("update ProjectTab set Client = '乙' where FileNo = '1'")),
                qPrintable(w.lastError().text()));
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
    }

    void writeProtectedFileOpensUnchanged()
    {
        // Returns early when rerunUnprivileged says so, and the test then continues under its
        // rules.
        if (rerunUnprivileged()) return;
        const QString path = dbPath(QStringLiteral("protected.had"));
        QFile::remove(path);
        buildRaw(path, {schema::CreateProjectTab, schema::CreateCalcuData});
        // The file is made read-only; if it is still writable, as for root, write permission is
        // given back and the test is skipped because the situation cannot be set up.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadUser);
        if (QFileInfo(path).isWritable()) {
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
            QSKIP("file permissions do not protect against this user (root)");
        }
        const QByteArray before = fileHash(path);
        // Opening and reading a read-only file must work and leave the hash unchanged; write
        // permission is given back to the owner at the end.
        reportdb::open(path, Conn);
        Dataset ds(Conn);
        ds.setSelection({QStringLiteral("ProjectTab")});
        ds.open();
        QCOMPARE(ds.recordCount(), 0);
        reportdb::close(Conn);
        QCOMPARE(fileHash(path), before);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    }

    // Row ids read ahead on a thread of their own may be newer than the version the dataset
    // starts from: a report added in between is told as a change made elsewhere, never missed.
    // Refused (another file has taken the path), the ids are read by the dataset itself.
    void rowIdsReadAhead_data()
    {
        QTest::addColumn<bool>("sameFile");
        QTest::newRow("the same file") << true;
        QTest::newRow("another file in its place") << false;
    }
    void rowIdsReadAhead()
    {
        QFETCH(bool, sameFile);
        makeFixture();
        Dataset ds(Conn);
        ds.setSelection({QStringLiteral("ProjectTab")});
        std::promise<void> read;
        std::future<void> readDone = read.get_future();
        // The callback runs once the ids have been read ahead; it fulfils the promise and answers
        // whether the file is still the same. readDone.wait makes sure the insert below happens
        // after that read.
        ds.readRowIdsAhead(m_path, [&read, sameFile] {
            read.set_value();
            return sameFile;
        });
        readDone.wait(); // the ids are read
        {
            // The inner block closes the other connection after it adds report 4.
            const sql::Connection other = reportdb::openConnection(m_path, QStringLiteral("other"));
            sql::exec(other.database(),
                      QStringLiteral("insert into ProjectTab (FileNo) values ('4')"));
        }
        ds.open();
        // Accepted ids give three reports and changedElsewhere is raised for report 4; refused ids
        // are read by the dataset itself at open, giving four reports and no flag. refresh in both
        // cases shows four and clears the flag.
        QCOMPARE(ds.recordCount(), sameFile ? 3 : 4);
        QCOMPARE(ds.text(QStringLiteral("FileNo")), QStringLiteral("1"));
        QCOMPARE(ds.changedElsewhere(), sameFile);
        ds.refresh();
        QCOMPARE(ds.recordCount(), 4);
        QVERIFY(!ds.changedElsewhere());
    }

    // A generated column between others must not shift a value into its neighbour.
    void columnsReadAndWrittenByName()
    {
        makeFixture();
        QSqlDatabase db = QSqlDatabase::database(Conn);
        // A virtual generated column sits between a and b; it cannot be written, and positional
        // writes would shift b's value into it.
        sql::exec(db, QStringLiteral("create table Gen (a varchar(5), g int generated always as "
                                     "(length(a) * 100) virtual, b varchar(5), c int)"));
        Dataset ds(Conn);
        ds.setSelection({QStringLiteral("Gen")});
        ds.open();
        // The generated column is left out of the dataset's columns.
        QVERIFY(!ds.hasColumn(QStringLiteral("g")));
        ds.append();
        ds.setText(QStringLiteral("a"), QStringLiteral("x"));
        ds.setText(QStringLiteral("b"), QStringLiteral("yy"));
        ds.setInteger(QStringLiteral("c"), 7);
        ds.post();
        QCOMPARE(ds.text(QStringLiteral("b")), QStringLiteral("yy"));
        QCOMPARE(ds.integer(QStringLiteral("c")), 7);
        ds.setText(QStringLiteral("b"), QStringLiteral("zz"));
        ds.post();
        QSqlQuery q = sql::exec(db, QStringLiteral("select a, g, b, c from Gen"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("x"));
        // g is computed by the engine as length('x') × 100 = 100, and b and c keep what was
        // written to them by name.
        QCOMPARE(q.value(1).toInt(), 100);
        QCOMPARE(q.value(2).toString(), QStringLiteral("zz"));
        QCOMPARE(q.value(3).toInt(), 7);
    }

    // Two windows on one file: window B stands on report 3 while window A changes the file.
    void storeRefusesRowsChangedElsewhere_data()
    {
        QTest::addColumn<QString>("other");
        QTest::addColumn<QString>("mine");
        // outcome is compared with what b.refresh() returns after a refused store; a negative
        // value means B's store is expected to succeed.
        QTest::addColumn<int>("outcome"); // Dataset::RowStatus after refresh; -1 = no conflict
        const int changed = int(Dataset::RowStatus::Changed);
        const int gone = int(Dataset::RowStatus::Gone);
        QTest::newRow("deleted and row id reused, update") << "reuse"
                                                           << "update" << changed;
        QTest::newRow("deleted and row id reused, delete") << "reuse"
                                                           << "delete" << changed;
        QTest::newRow("deleted and row id reused, move") << "reuse"
                                                         << "move" << changed;
        QTest::newRow("stale edit, update") << "edit"
                                            << "update" << changed;
        QTest::newRow("stale edit, delete") << "edit"
                                            << "delete" << changed;
        QTest::newRow("deleted, update") << "delete"
                                         << "update" << gone;
        QTest::newRow("another report edited, update") << "edit other"
                                                       << "update" << -1;
    }
    void storeRefusesRowsChangedElsewhere()
    {
        QFETCH(QString, other);
        QFETCH(QString, mine);
        QFETCH(int, outcome);
        ScriptedPrompter p;
        makeFixture();
        // Window B opens the same file under the second connection name and stands on report 3
        // before window A changes anything, so B's view is stale afterwards.
        reportdb::open(m_path, ConnB);
        Dataset b(ConnB);
        b.setSelection({QStringLiteral("ProjectTab")});
        b.open();
        b.last();
        QVERIFY(!b.changedElsewhere());

        Dataset a(Conn);
        a.setSelection({QStringLiteral("ProjectTab")});
        a.open();
        a.last();
        const qint64 r3 = a.currentRowId();
        changeReport3Elsewhere(other, a, b);
        // The helpers' failed checks return only from the helper, so the slot stops here itself.
        if (QTest::currentTestFailed()) return;
        QVERIFY(b.changedElsewhere());
        // The stored state after A's change; a refused store by B must leave exactly this.
        const QStringList afterA = storedReports(a.database());

        bool conflict = false;
        storeInWindowB(mine, outcome, p, b, conflict);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(conflict, outcome >= 0);
        if (!conflict) {
            // When A edited report 1, B's edit of report 3 is stored: its last row reads row id,
            // "3", a null Client, then LinkMan.
            QCOMPARE(storedReports(a.database()).last(), QStringLiteral("%1 3  乙").arg(r3));
            return;
        }
        // Nothing written; window B keeps its edits until it reloads.
        QCOMPARE(storedReports(a.database()), afterA);
        // A refused update or move keeps B in Edit with its text, so the user does not lose the
        // edit; a refused delete has no edit to keep.
        if (mine != QLatin1String("delete")) {
            QCOMPARE(b.state(), Dataset::State::Edit);
            QCOMPARE(b.text(QStringLiteral("LinkMan")), QStringLiteral("乙"));
        }
        // refresh reports what became of B's row, returns to Browse and clears both flags. B ends
        // on its last report: the new "A-new" report for "reuse", report 3 for "edit", and report
        // 2 for "delete", where only two reports remain.
        QCOMPARE(int(b.refresh()), outcome);
        QCOMPARE(b.state(), Dataset::State::Browse);
        QVERIFY(!b.changedElsewhere());
        QVERIFY(!b.rowMissing());
        QCOMPARE(b.recordCount(), other == QLatin1String("delete") ? 2 : 3);
        QCOMPARE(b.recNo(), b.recordCount());
        QCOMPARE(b.text(QStringLiteral("FileNo")),
                 other == QLatin1String("reuse")  ? QStringLiteral("A-new")
                 : other == QLatin1String("edit") ? QStringLiteral("3")
                                                  : QStringLiteral("2"));
        // B's LinkMan edit was dropped by the refresh, so the stored null shows; B can store again
        // afterwards.
        QVERIFY(b.isNull(QStringLiteral("LinkMan")));
        // After reloading, the window stores again.
        b.setText(QStringLiteral("LinkMan"), QStringLiteral("乙"));
        b.post();
    }

    void datasetMovesAndRecNo()
    {
        makeFixture();
        Dataset ds(Conn);
        ds.setSelection({QStringLiteral("ProjectTab")});
        ds.open();
        // recNo counts from 1. On the last row eof is true and next stays there; prior on the
        // first row sets bof and stays on record 1.
        QCOMPARE(ds.recordCount(), 3);
        QCOMPARE(ds.recNo(), 1);
        QCOMPARE(ds.text(QStringLiteral("FileNo")), QStringLiteral("1"));
        ds.last();
        QCOMPARE(ds.recNo(), 3);
        QVERIFY(ds.eof());
        ds.next();
        QCOMPARE(ds.recNo(), 3);
        ds.prior();
        QCOMPARE(ds.text(QStringLiteral("FileNo")), QStringLiteral("2"));
        ds.first();
        ds.prior();
        QVERIFY(ds.bof());
        QCOMPARE(ds.recNo(), 1);

        // MoveToRecord takes an index from 0 and stops at the last record: 0 gives record 1, 2
        // gives record 3, and 99 stays on record 3.
        QVERIFY(reportRecords().MoveToRecord(ds, 0));
        QCOMPARE(ds.recNo(), 1);
        QVERIFY(reportRecords().MoveToRecord(ds, 2));
        QCOMPARE(ds.recNo(), 3);
        QVERIFY(reportRecords().MoveToRecord(ds, 99));
        QCOMPARE(ds.recNo(), 3);

        // Insert goes before the current row, append after the last.
        ds.moveTo(1);
        ds.insert();
        ds.setText(QStringLiteral("FileNo"), QStringLiteral("1a"));
        ds.post();
        QCOMPARE(ds.recNo(), 2);
        ds.moveTo(2);
        QCOMPARE(ds.text(QStringLiteral("FileNo")), QStringLiteral("2"));

        // Moving stores a pending edit.
        ds.setText(QStringLiteral("Client"), QStringLiteral("张三"));
        QCOMPARE(ds.state(), Dataset::State::Edit);
        ds.first();
        QCOMPARE(ds.state(), Dataset::State::Browse);
        Dataset again(Conn);
        again.setSelection({QStringLiteral("ProjectTab"), QStringLiteral("FileNo = :No")});
        again.setParameter(QStringLiteral("No"), QStringLiteral("2"));
        again.open();
        QCOMPARE(again.recordCount(), 1);
        QCOMPARE(again.text(QStringLiteral("Client")), QStringLiteral("张三"));

        // Delete keeps the position, on the last row it steps back.
        ds.last();
        ds.remove();
        QCOMPARE(ds.recordCount(), 3);
        QCOMPARE(ds.recNo(), 3);
        QCOMPARE(ds.text(QStringLiteral("FileNo")), QStringLiteral("2"));
    }

    void datasetValueKinds()
    {
        makeFixture();
        Dataset ds(Conn);
        ds.setSelection({QStringLiteral("ProjectTab")});
        ds.open();
        const QDateTime when(QDate(2004, 3, 5), QTime(9, 30));
        // Leading zeros and the CRLF line break must come back unchanged, so text is not parsed or
        // normalised.
        ds.setText(QStringLiteral("ApprCircs"), QStringLiteral("00123\r\n第二行"));
        ds.setDateTime(QStringLiteral("ApprDate"), when);
        // Text set on a float column is parsed into a number, and setNumber(0.1) reads back as the
        // text "0.1".
        ds.setText(QStringLiteral("BuildAreaHowff"), QStringLiteral("120.5"));
        ds.setNumber(QStringLiteral("BuildAreaTrade"), 0.1);
        ds.setNull(QStringLiteral("BuildAreaGarage"));
        ds.setInteger(QStringLiteral("PageWidth"), 182);
        ds.post();
        // Moving off and back stores the edit and rereads the row.
        ds.next();
        ds.first();
        QCOMPARE(ds.text(QStringLiteral("ApprCircs")), QStringLiteral("00123\r\n第二行"));
        QCOMPARE(*ds.dateTime(QStringLiteral("ApprDate")), when);
        QCOMPARE(ds.number(QStringLiteral("BuildAreaHowff")), 120.5);
        QCOMPARE(ds.text(QStringLiteral("BuildAreaTrade")), QStringLiteral("0.1"));
        // A null column reads as empty text and as 0.0 through number(), and as no value through
        // dateTime(); ID is set by the store even though no one wrote it.
        QVERIFY(ds.isNull(QStringLiteral("BuildAreaGarage")));
        QCOMPARE(ds.text(QStringLiteral("BuildAreaGarage")), QString());
        QCOMPARE(ds.number(QStringLiteral("BuildAreaGarage")), 0.0);
        QCOMPARE(ds.integer(QStringLiteral("PageWidth")), 182);
        QVERIFY(!ds.dateTime(QStringLiteral("TrustDate")).has_value());
        QVERIFY(ds.isNull(QStringLiteral("DangerCircs")));
        QVERIFY(!ds.isNull(QStringLiteral("ID")));

        // A null text the form shows empty is written back as it was, beside a real edit.
        QVERIFY(ds.isNull(QStringLiteral("Memory")));
        // Setting a null text to an empty string, as a form showing it would, must store null
        // again, while the real edit beside it is stored.
        ds.setText(QStringLiteral("Memory"), QStringLiteral(""));
        ds.setText(QStringLiteral("LinkMan"), QStringLiteral("新联系人"));
        ds.post();
        QVERIFY(ds.isNull(QStringLiteral("Memory")));
        QCOMPARE(ds.text(QStringLiteral("LinkMan")), QStringLiteral("新联系人"));
    }

    void datasetRefusesBadValues_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("accepted");
        // 40 Chinese characters fit Client's varchar(40), so limits count characters; 41
        // characters of any kind are refused.
        QTest::newRow("40 Chinese characters fit")
            << "Client" << QString(40, QChar(0x623F)) << true;
        QTest::newRow("41 characters") << "Client" << QString(41, QLatin1Char('x')) << false;
        QTest::newRow("report number 21") << "FileNo" << QString(21, QLatin1Char('9')) << false;
        QTest::newRow("20 characters beyond the basic plane fit") << "FileNo" << astral(20) << true;
        QTest::newRow("21 characters beyond the basic plane") << "FileNo" << astral(21) << false;
        QTest::newRow("area no number") << "BuildAreaHowff"
                                        << "一百" << false;
        QTest::newRow("area with unit") << "BuildAreaOther"
                                        << "12㎡" << false;
        // A blank number is taken as null rather than refused.
        QTest::newRow("area blank is null") << "BuildAreaOther"
                                            << "  " << true;
        QTest::newRow("int fraction") << "PageWidth"
                                      << "1.5" << false;
        QTest::newRow("date no date") << "ApprDate"
                                      << "明天" << false;
        // A TEXT column has no length limit, so 5000 characters are stored.
        QTest::newRow("memo unlimited") << "ApprConclusion" << QString(5000, QChar(0x623F)) << true;
    }
    void datasetRefusesBadValues()
    {
        QFETCH(QString, column);
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        makeFixture();
        Dataset ds(Conn);
        ds.setSelection({QStringLiteral("ProjectTab")});
        ds.open();
        // A valid edit to LinkMan is made first, so that a refusal can be shown to write none of
        // the row.
        ds.setText(QStringLiteral("LinkMan"), QStringLiteral("李四"));
        ds.setText(column, value);
        if (accepted) {
            ds.post();
            QCOMPARE(ds.state(), Dataset::State::Browse);
            return;
        }
        try {
            ds.post();
            QFAIL("stored");
        } catch (const AppError &e) {
            // The refusal names the column at fault, and the dataset stays in Edit so the user can
            // correct the value.
            QVERIFY2(e.message().contains(column), qPrintable(e.message()));
        }
        QCOMPARE(ds.state(), Dataset::State::Edit);
        // Nothing of the row was written, not even the valid column.
        Dataset check(Conn);
        check.setSelection({QStringLiteral("ProjectTab")});
        check.open();
        QVERIFY(check.isNull(QStringLiteral("LinkMan")));
        // A move that has to store the row fails too, and stays.
        QVERIFY_THROWS_EXCEPTION(AppError, ds.next());
        QCOMPARE(ds.recNo(), 1);
    }

    void postAndRelatedWorkAreOneTransaction()
    {
        makeFixture();
        Dataset ds(Conn);
        ds.setSelection({QStringLiteral("ProjectTab")});
        ds.open();
        ds.setText(QStringLiteral("Client"), QStringLiteral("王五"));
        // The callback passed to post runs in the same transaction as the row; when it throws, the
        // row is not stored and the dataset stays in Edit, or in Insert for a new row.
        QVERIFY_THROWS_EXCEPTION(AppError, ds.post([] { throw AppError(QStringLiteral("失败")); }));
        QCOMPARE(ds.state(), Dataset::State::Edit);
        ds.cancel();
        ds.append();
        ds.setText(QStringLiteral("FileNo"), QStringLiteral("4"));
        QVERIFY_THROWS_EXCEPTION(AppError, ds.post([] { throw AppError(QStringLiteral("失败")); }));
        QCOMPARE(ds.state(), Dataset::State::Insert);
        // Cancelling the insert returns to record 1; a fresh dataset then shows three reports and
        // no Client, so neither attempt left anything behind.
        ds.cancel();
        QCOMPARE(ds.recNo(), 1);
        Dataset check(Conn);
        check.setSelection({QStringLiteral("ProjectTab")});
        check.open();
        QCOMPARE(check.recordCount(), 3);
        QVERIFY(check.isNull(QStringLiteral("Client")));
    }

    void readOnlyFileOpensButRefusesToStore()
    {
        makeFixture();
        reportdb::close(Conn);
        // The file is made read-only before opening, so open must still succeed.
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::ReadUser);
        QSqlDatabase db = reportdb::open(m_path, Conn);
        // Root writes through file permissions; the engine's read-only switch stands in for them.
        if (QFileInfo(m_path).isWritable())
            QSqlQuery(db).exec(QStringLiteral("PRAGMA query_only=ON"));
        Dataset ds(Conn);
        ds.setSelection({QStringLiteral("ProjectTab")});
        ds.open();
        ds.setText(QStringLiteral("Client"), QStringLiteral("赵六"));
        try {
            ds.post();
            QFAIL("stored");
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("只读")), qPrintable(e.message()));
        }
        // A refused store keeps the user's edit in the dataset; write permission is given back at
        // the end.
        QCOMPARE(ds.text(QStringLiteral("Client")), QStringLiteral("赵六"));
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
    }

    void moveMessages()
    {
        ScriptedPrompter p;
        const QString path = dbPath(QStringLiteral("empty.had"));
        QFile::remove(path);
        reportdb::create(path);
        reportdb::open(path, Conn);
        Dataset ds(Conn);
        ds.setSelection({QStringLiteral("ProjectTab")});
        ds.open();
        // Moving on an empty table succeeds and says nothing.
        QVERIFY(reportRecords().MoveNext(ds));
        QVERIFY(p.calls.isEmpty());

        ds.append();
        // 30 characters exceed FileNo's 20, so the move that must store the new row fails, returns
        // false and shows a message naming the column.
        ds.setText(QStringLiteral("FileNo"), QString(30, QLatin1Char('x')));
        QVERIFY(!reportRecords().MoveFirst(ds));
        // The message and why: the text is longer than its column.
        QVERIFY2(p.messageTexts().last().startsWith(QStringLiteral("移动记录错误!\n")) &&
                     p.messageTexts().last().contains(QStringLiteral("FileNo")),
                 qPrintable(p.messageTexts().last()));
    }

    void pageDefaultsContract()
    {
        // No config.ini: the initial values.
        QVERIFY(LoadPageDefaults() == PageSettings());

        // Only the key "Orientation" is read; other keys keep their initial value on bad text.
        writeFile(appState().configPath(), "[PageSetup]\r\nPageOrientation=1\r\nPageStyle="
                                           "B5\r\nTopMargin=abc\r\nLeftMargin= 20 \r\n");
        PageSettings loaded = LoadPageDefaults();
        QCOMPARE(loaded.PageOrientation, 0);
        QCOMPARE(loaded.PageStyle, QStringLiteral("B5"));
        QCOMPARE(loaded.TopMargin, 18);
        QCOMPARE(loaded.LeftMargin, 20);

        // Values the page setup would not take are not taken from the file either.
        writeFile(appState().configPath(), "[PageSetup]\r\nPageWidth=2147483647\r\n"
                                           "RowMaxCharCount=5\r\nCovPrnSelAssessor=7\r\n");
        loaded = LoadPageDefaults();
        QCOMPARE(loaded.PageWidth, 210);
        QCOMPARE(loaded.RowMaxCharCount, 49);
        QCOMPARE(loaded.CovPrnSelAssessor, 1);

        QFile::remove(appState().configPath());
        // Saving the initial settings writes this exact text: one section, CRLF line ends, the
        // keys in this order, and orientation under the key Orientation.
        SavePageDefaults(PageSettings());
        QFile f(appState().configPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(
            f.readAll(),
            QByteArray("[PageSetup]\r\nPageStyle=A4\r\nPageWidth=210\r\nPageHeight=297\r\n"
                       "Orientation=0\r\nTopMargin=18\r\nBottomMargin=25\r\nLeftMargin=15\r\n"
                       "RightMargin=15\r\nFooterMargin=18\r\nCovOffsetRightSpace=0\r\n"
                       "CovOffsetBottomSpace=0\r\nCovRowSpace=0\r\nCovPrnSelAppraisor=1\r\n"
                       "CovPrnSelAssessor=1\r\nCovPrnSelAuthorizedMan=1\r\nApprCircsRowCount=88\r\n"
                       "ShatterReasonRowCount=20\r\nApprConclusionRowCount=20\r\n"
                       "DisposalAdviRowCount=20\r\nRowMaxCharCount=49\r\nClientWidth=68\r\n"
                       "PhoneWidth=28\r\n"));
    }

    // What another program left in a row's page columns is used only within the ranges the page
    // setup allows; the row itself is not touched by reading it.
    void readPageSettingsKeepsToTheRanges_data()
    {
        // Sets columns 1 to 21 of columnNames; the column at 0 is left as makeFixture stored it.
        QTest::addColumn<QString>("value");    // SQL for every page column but PageStyle
        // "zero" is expected where the stored text reads as no number, and only for columns whose
        // range holds 0.
        QTest::addColumn<QString>("expected"); // "initial", "minimum", "maximum"
        QTest::newRow("largest int") << "2147483647"
                                     << "initial";
        QTest::newRow("smallest int") << "-2147483648"
                                      << "initial";
        QTest::newRow("beyond 32 bits") << "4294967396"
                                        << "initial";
        QTest::newRow("1e300 as text") << "'1e300'"
                                       << "initial";
        QTest::newRow("-inf as text") << "'-inf'"
                                      << "initial";
        QTest::newRow("nan as text") << "'nan'"
                                     << "zero";
        QTest::newRow("each at its minimum") << "<minimum>"
                                             << "minimum";
        QTest::newRow("each at its maximum") << "<maximum>"
                                             << "maximum";
        QTest::newRow("each below its minimum") << "<minimum-1>"
                                                << "initial";
        QTest::newRow("each above its maximum") << "<maximum+1>"
                                                << "initial";
    }
    void readPageSettingsKeepsToTheRanges()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        ScriptedPrompter p;
        makeFixture();
        QSqlDatabase db = QSqlDatabase::database(Conn);
        const QStringList &cols = PageSettings::columnNames();
        QStringList sets;
        // Builds one assignment per page column; the placeholder values are replaced by each
        // column's own range bounds, so every column is tried at its own edges.
        for (int i = 1; i <= 21; ++i) {
            const PageSettings::Range &r = PageSettings::range(i);
            QString v = value;
            if (value == QLatin1String("<minimum>")) v = QString::number(r.minimum);
            if (value == QLatin1String("<maximum>")) v = QString::number(r.maximum);
            if (value == QLatin1String("<minimum-1>")) v = QString::number(r.minimum - 1);
            if (value == QLatin1String("<maximum+1>")) v = QString::number(r.maximum + 1);
            sets << cols.at(i) + QStringLiteral(" = ") + v;
        }
        // The update has no where clause, so all three reports get the values.
        sql::exec(db, QStringLiteral("update ProjectTab set ") + sets.join(QStringLiteral(", ")));
        // quote() gives each value as SQL text, so a change in a value's type, not only its value,
        // would show when comparing before and after.
        const auto stored = [&] {
            QSqlQuery q = sql::exec(db, QStringLiteral("select quote(%1) from ProjectTab")
                                            .arg(cols.join(QStringLiteral("), quote("))));
            QStringList out;
            while (q.next())
                for (int i = 0; i < cols.size(); ++i)
                    out << q.value(i).toString();
            return out;
        };
        const QStringList before = stored();

        Dataset ds(Conn);
        ds.setSelection({QStringLiteral("ProjectTab")});
        ds.open();
        PageSettings live;
        // PageStyle is set to B5 first, so the check below shows it is replaced by the defaults'
        // paper for a null column.
        live.PageStyle = QStringLiteral("B5");
        QVERIFY(ReadPageSettings(ds, live));
        const PageSettings initial;
        QCOMPARE(live.PageStyle, LoadPageDefaults().PageStyle); // null: a new report's paper
        for (int i = 1; i <= 21; ++i) {
            const PageSettings::Range &r = PageSettings::range(i);
            int want = initial.intField(i);
            if (expected == QLatin1String("minimum")) want = r.minimum;
            if (expected == QLatin1String("maximum")) want = r.maximum;
            // A switch outside its range reads as 1, not as its initial 0, so the matching option
            // stays shown.
            if (r.isSwitch && expected == QLatin1String("initial")) want = 1; // not 0, as shown
            if (expected == QLatin1String("zero"))
                want = r.minimum <= 0 && r.maximum >= 0 ? 0 : initial.intField(i);
            QVERIFY2(live.intField(i) == want, qPrintable(QStringLiteral("%1: %2, wanted %3")
                                                              .arg(cols.at(i))
                                                              .arg(live.intField(i))
                                                              .arg(want)));
        }
        // Values out of range are corrected without a message.
        QCOMPARE(p.messageTexts(), QStringList());
        QCOMPARE(ds.state(), Dataset::State::Browse);
        // Moving off and back would store a pending edit; the dataset stays in Browse and the
        // quoted values are unchanged, so reading changed nothing.
        ds.next();
        ds.first();
        QCOMPARE(stored(), before);
    }

    // A number stored in another form is read as an int within int's bounds, never cast blind.
    void integerBeyondIntIsBounded()
    {
        makeFixture();
        QSqlDatabase db = QSqlDatabase::database(Conn);
        // Ordered by FileNo, the three rows hold '1e300', '-inf' and 'nan', which must read as
        // INT_MAX, INT_MIN and 0 rather than as a cast's undefined result.
        sql::exec(db, QStringLiteral("update ProjectTab set PageWidth = case FileNo when '1' then "
                                     "'1e300' when '2' then '-inf' else 'nan' end"));
        Dataset ds(Conn);
        ds.setSelection({QStringLiteral("ProjectTab"), {}, QStringLiteral("FileNo")});
        ds.open();
        QCOMPARE(ds.integer(QStringLiteral("PageWidth")), std::numeric_limits<int>::max());
        ds.next();
        QCOMPARE(ds.integer(QStringLiteral("PageWidth")), std::numeric_limits<int>::min());
        ds.next();
        QCOMPARE(ds.integer(QStringLiteral("PageWidth")), 0);
    }

    void pageSettingsThroughTheReportRow()
    {
        ScriptedPrompter p;
        makeFixture();
        // The config file asks for B5 paper and orientation 1; AppendReport fills a new report's
        // page columns from these defaults and leaves the dataset in Insert.
        IniFile(appState().configPath())
            .writeString(QStringLiteral("PageSetup"), QStringLiteral("PageStyle"),
                         QStringLiteral("B5"));
        IniFile(appState().configPath())
            .writeInteger(QStringLiteral("PageSetup"), QStringLiteral("Orientation"), 1);
        Dataset ds(Conn);
        ds.setSelection({QStringLiteral("ProjectTab")});
        ds.open();
        QVERIFY(reportRecords().AppendReport(ds));
        QCOMPARE(ds.state(), Dataset::State::Insert);
        ds.post();
        // The appended report is the fourth, and its page settings read back as written from the
        // defaults.
        QCOMPARE(ds.recNo(), 4);
        PageSettings live;
        QVERIFY(ReadPageSettings(ds, live));
        QCOMPARE(live.PageStyle, QStringLiteral("B5"));
        QCOMPARE(live.PageOrientation, 1);
        QCOMPARE(live.PhoneWidth, 28);

        // A row written by other software with nulls takes a new report's settings (zeros would
        // squash the form), and says so.
        ds.first();
        bool defaulted = false;
        QVERIFY(ReadPageSettings(ds, live, &defaulted));
        QVERIFY(defaulted);
        QCOMPARE(live.PageStyle, QStringLiteral("B5"));
        QCOMPARE(live.PageOrientation, 1);
        QCOMPARE(live.TopMargin, 18);
        QCOMPARE(live.CovPrnSelAppraisor, 1);
        QCOMPARE(live.PageWidth, 210);
        ds.last();
        QVERIFY(ReadPageSettings(ds, live, &defaulted));
        QVERIFY(!defaulted); // the appended report has settings of its own

        // WritePageSettings only puts the values into the row, leaving the dataset in Edit; post
        // stores them.
        live.RowMaxCharCount = 40;
        QVERIFY(WritePageSettings(ds, live));
        QCOMPARE(ds.state(), Dataset::State::Edit);
        ds.post();
        QCOMPARE(ds.integer(QStringLiteral("RowMaxCharCount")), 40);

        // A database without the page columns (an older file) gives the read message.
        QSqlQuery(ds.database()).exec(QStringLiteral("create table Old (FileNo varchar(20))"));
        QSqlQuery(ds.database()).exec(QStringLiteral("insert into Old values ('1')"));
        Dataset old(Conn);
        old.setSelection({QStringLiteral("Old")});
        old.open();
        QVERIFY(!ReadPageSettings(old, live));
        QVERIFY(!WritePageSettings(old, live));
        // Each message with why on its next line.
        const QStringList shown = p.messageTexts();
        QCOMPARE(shown.size(), 2);
        QVERIFY(shown.at(0).startsWith(QStringLiteral("读当前项目的页面设置数据错误!\n")));
        QVERIFY(shown.at(1).startsWith(QStringLiteral("写当前项目的页面设置到数据库错误!\n")));
    }
};

// Builds a QCoreApplication without a GUI, whose event loop the timer in copyInStepsCanBeStopped
// needs.
QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
