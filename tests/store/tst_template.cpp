// Report template files: the layout byte for byte, limits and damaged files.
#include "AppError.h"
#include "AreaNumber.h"
#include "Gbk.h"
#include "TemplateFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Four bytes of v, least significant first: le32(3) is 03 00 00 00. Counts, lengths and the
// version field of a template are written this way.
QByteArray le32(qint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    return {b, 4};
}

// A text as the file holds it: a four-byte length, then the bytes. str("20") is 6 bytes. A
// zero-length text is just le32(0), which is why the empty layouts below are all zero words.
QByteArray str(const QByteArray &bytes)
{
    return le32(qint32(bytes.size())) + bytes;
}

// Texts are set only at indices 0, 8, 19 and 27. Index 8 is an area, so it goes through area text.
// Index 19 holds a line break and the ㎡ sign. The second row is left entirely empty, so the tests
// also see that a blank data row survives a round trip.
btp::ReportTemplate sample()
{
    btp::ReportTemplate t;
    t.texts[0] = QStringLiteral("张三");
    t.texts[8] = QStringLiteral("120.5");
    t.texts[19] = QStringLiteral("墙体开裂\n面积约5㎡");
    t.texts[27] = QStringLiteral("李四");
    t.rows << std::array<QString, 6>{QStringLiteral("承重结构"), QStringLiteral("墙"),
                                     QStringLiteral("砌体"),     QStringLiteral("20"),
                                     QStringLiteral("2"),        QStringLiteral("4.3.2")};
    t.rows << std::array<QString, 6>{};
    return t;
}

// The message of the AppError that decode throws, or an empty string when decoding succeeds.
// Callers use isEmpty() to tell acceptance from refusal. Exceptions of other types are not caught
// here.
QString decodeError(const QByteArray &bytes)
{
    try {
        btp::decode(bytes);
    } catch (const AppError &e) {
        return e.message();
    }
    return {};
}

// The texts of the golden template (data/golden.Btp, written by hand after the format's
// table), by column: every field holds a text of its own.
const QMap<QString, QString> &goldenTexts()
{
    // The keys are Latin-1 column names and the values are UTF-8 source text. The tests check that
    // there are exactly TextCount entries, so no column is listed twice or left out.
    static const char *const texts[][2] = {
        {"Client", "杭州市房管局甲"},
        {"LinkMan", "王联系"},
        {"LinkPhone", "0571-88880001"},
        {"Address", "西湖区文一西路128号3幢"},
        {"PropertyRightMan", "赵产权"},
        {"BldgPurpose", "住宅用途"},
        {"BuildYear", "1987"},
        {"StrucStyle", "砖混结构"},
        {"BuildAreaHowff", "120.5"},
        {"BuildAreaTrade", "30.25"},
        {"BuildAreaGarage", "18"},
        {"BuildAreaFactory", "0.5"},
        {"BuildAreaOther", "7.75"},
        {"PlaneShape", "L形平面"},
        {"Layers", "6"},
        {"PropertyRightAttr", "私有产权"},
        {"PropertyRightCertificate", "杭房权证西字第0012号"},
        {"Memory", "备注：无"},
        {"ApprPurpose", "安全性鉴定"},
        {"ApprCircs", "墙体开裂\n面积约5㎡"},
        {"ShatterReason0", "地基不均匀沉降\n①年久失修"},
        {"ApprConclusion", "C级危险房屋"},
        {"DisposalAdvi", "加固处理\n限期整改"},
        {"Surveyor", "检测员孙"},
        {"ApprUnit", "杭州市房屋安全鉴定站"},
        {"Appraiser", "鉴定人钱"},
        {"Assessor", "审核人周"},
        {"AuthorizedMan", "审定人吴"},
    };
    // The map is built once, on the first call, and shared by every later call.
    static const QMap<QString, QString> map = [] {
        QMap<QString, QString> m;
        for (const auto &kv : texts)
            m.insert(QString::fromLatin1(kv[0]), QString::fromUtf8(kv[1]));
        return m;
    }();
    return map;
}

QList<std::array<QString, 6>> goldenRows()
{
    // The two data rows of the golden file, six cells each, in file order.
    static const char *const cells[][6] = {
        {"地基基础", "基础", "条形基础", "12", "1", "4.2.1"},
        {"承重结构", "墙段", "砌体", "40", "3", "4.3.4-2"},
    };
    QList<std::array<QString, 6>> rows;
    for (const auto &row : cells) {
        std::array<QString, 6> r;
        for (int i = 0; i < 6; ++i)
            r[i] = QString::fromUtf8(row[i]);
        rows << r;
    }
    return rows;
}

QByteArray goldenBytes()
{
    // QFINDTESTDATA looks for the file relative to the test's source and build directories. qFatal
    // stops the whole run, because no golden test means anything without the file.
    QFile f(QFINDTESTDATA("data/golden.Btp"));
    if (!f.open(QIODevice::ReadOnly)) qFatal("golden.Btp is missing");
    return f.readAll();
}

// A template of R - 1 = rows empty data rows.
QByteArray emptyTemplate(int rows)
{
    // The header, then 28 empty texts, then R = rows + 1. After that come R + 1 rows of seven
    // empty cells: the data rows, plus the blank rows R and R + 1. For example, emptyTemplate(2)
    // writes R = 3 and 4 × 7 × 4 = 112 zero bytes, for 234 bytes in all.
    QByteArray bytes = QByteArray::fromHex("55aa03000000");
    for (int i = 0; i < 28; ++i)
        bytes += le32(0);
    bytes += le32(rows + 1);
    bytes += QByteArray(4 * 7 * (rows + 2), '\0');
    return bytes;
}

// Where each of the 28 texts lives in a report, in file order: a text member, or an area.
struct Place
{
    // A pointer to the Report member that holds the text, or nullptr when the text belongs to an
    // area.
    QString Report::*text;
    // An index into Report::areas, used only when text is nullptr. Otherwise it is -1.
    int area;
};
// Indices 8 to 12 are the five areas, 0 to 4, matching the five BuildArea columns of the golden
// table. Every other index names a plain text member.
const Place places[btp::TextCount] = {
    {&Report::client, -1},
    {&Report::linkMan, -1},
    {&Report::linkPhone, -1},
    {&Report::address, -1},
    {&Report::owner, -1},
    {&Report::purpose, -1},
    {&Report::buildYear, -1},
    {&Report::structure, -1},
    {nullptr, 0},
    {nullptr, 1},
    {nullptr, 2},
    {nullptr, 3},
    {nullptr, 4},
    {&Report::planeShape, -1},
    {&Report::storeys, -1},
    {&Report::ownership, -1},
    {&Report::certificate, -1},
    {&Report::note, -1},
    {&Report::appraisalPurpose, -1},
    {&Report::circumstances, -1},
    {&Report::damageCause, -1},
    {&Report::conclusion, -1},
    {&Report::advice, -1},
    {&Report::inspectors, -1},
    {&Report::appraisalUnit, -1},
    {&Report::appraiser, -1},
    {&Report::assessor, -1},
    {&Report::authorizer, -1},
};

QString textAt(const Report &r, int i)
{
    // An area gives its text through shown(), the text the report displays. That text may be an
    // error text rather than a number.
    return places[i].text ? r.*places[i].text : r.areas.at(size_t(places[i].area)).shown();
}

void putText(Report &r, int i, const QString &text)
{
    // An area text goes through fromTyped, just as if a user had typed it. The text "88" therefore
    // becomes the number 88, as the area test relies on.
    if (places[i].text)
        r.*places[i].text = text;
    else
        r.areas.at(size_t(places[i].area)) = ReportArea::fromTyped(text);
}

// A stored report with everything a template does not carry set.
Report storedReport()
{
    // Every field a template does not carry gets a distinctive value, so that after applyTo the
    // test can see that the field was left alone. Every template text starts as "原有" plus its
    // index, and the only row is numbered "1".
    Report r;
    r.rowId = 42;
    r.number = QStringLiteral("鉴字第0099号");
    r.trustDate.when = QDateTime(QDate(2025, 3, 4), QTime(9, 30));
    r.appraisalDate.unread = QStringLiteral("上周二"); // no date, kept as stored
    r.page.TopMargin = 31;
    r.grading.method = reportgrading::Method2016;
    r.grading.grade = QStringLiteral("C");
    for (int i = 0; i < btp::TextCount; ++i)
        putText(r, i, QStringLiteral("原有%1").arg(i));
    r.rows << calcudata::CalcuRow{QStringLiteral("1"), QStringLiteral("旧")};
    return r;
}

} // namespace

// Each private slot is one test case. A slot ending in _data supplies the rows for the slot of the
// same name, which reads them with QFETCH.
class TestTemplate : public QObject
{
    Q_OBJECT

private slots:
    // Each field of the golden file lands in the field of its column, and the program writes
    // the same template byte for byte.
    void goldenTemplateFieldByField()
    {
        const btp::ReportTemplate t = btp::decode(goldenBytes());
        // Without this size check, a column missing from textColumns would go unnoticed by the
        // loop below.
        QCOMPARE(goldenTexts().size(), btp::TextCount);
        for (int i = 0; i < btp::TextCount; ++i) {
            const QString column = QString::fromLatin1(btp::textColumns().at(i));
            QVERIFY2(goldenTexts().contains(column), qPrintable(column));
            QCOMPARE(t.texts.at(i), goldenTexts().value(column));
        }
        QCOMPARE(t.rows, goldenRows());
    }
    void programWritesTheGoldenBytes()
    {
        btp::ReportTemplate t;
        for (int i = 0; i < btp::TextCount; ++i)
            t.texts[i] = goldenTexts().value(QString::fromLatin1(btp::textColumns().at(i)));
        t.rows = goldenRows();
        QCOMPARE(btp::encode(t), goldenBytes());
        QTemporaryDir dir;
        // A non-ASCII file name checks that writeFile encodes the path and still writes the same
        // bytes.
        const QString path = dir.filePath(QStringLiteral("金样.Btp"));
        btp::writeFile(path, t);
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), goldenBytes());
    }

    // A table of more rows than a template may hold is refused in so many words, on reading and
    // on writing; the largest one allowed is read.
    void rowLimit()
    {
        // Exactly RowLimit data rows is the largest table that is accepted.
        QCOMPARE(btp::decode(emptyTemplate(btp::RowLimit)).rows.size(), btp::RowLimit);
        const QString refused = decodeError(emptyTemplate(btp::RowLimit + 1));
        // The message must give both the row count found, before "行", and the limit itself.
        QVERIFY2(refused.contains(QStringLiteral("%1 行").arg(btp::RowLimit + 1)) &&
                     refused.contains(QString::number(btp::RowLimit)),
                 qPrintable(refused));
        QElapsedTimer timer;
        timer.start();
        // This file is 28 × 200002 = 5,600,056 zero bytes of cells. It has to be refused within a
        // second, so the refusal may not cost as much as decoding every cell.
        QVERIFY(!decodeError(emptyTemplate(200000)).isEmpty());
        QVERIFY(timer.elapsed() < 1000);
        btp::ReportTemplate t;
        // Writing is held to the same limit: one row too many makes encode throw, naming the
        // limit.
        t.rows.resize(btp::RowLimit + 1);
        try {
            btp::encode(t);
            QFAIL("a table over the limit was written");
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(QString::number(btp::RowLimit)), qPrintable(e.message()));
        }
    }

    // A pipe or an endless device chosen as template is refused at once, not read forever.
    void onlyRegularFilesAreRead_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("named pipe") << "fifo";
        QTest::newRow("link to /dev/zero") << "zero";
    }
    void onlyRegularFilesAreRead()
    {
        QFETCH(QString, what);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.Btp"));
        // mkfifo makes a pipe readable only by the owner. A read on it would block, since nothing
        // writes to it.
        if (what == QLatin1String("fifo"))
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        else
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        QElapsedTimer timer;
        timer.start();
        QString message;
        try {
            btp::readFile(path);
        } catch (const AppError &e) {
            message = e.message();
        }
        // Five seconds bounds the run, since a read that never ends would otherwise hang the test.
        QVERIFY(timer.elapsed() < 5000);
        QVERIFY2(message.contains(QStringLiteral("不是普通文件")), qPrintable(message));
    }

    void emptyTableLayout()
    {
        btp::ReportTemplate t;
        // A default template has no rows, so the blank table is added by hand.
        t.rows << std::array<QString, 6>{}; // the blank table: one empty data row
        const QByteArray bytes = btp::encode(t);
        QByteArray expected = QByteArray::fromHex("55aa03000000");
        for (int i = 0; i < 28; ++i)
            expected += le32(0);
        expected += le32(2); // heading row and one data row
        // Three rows of seven cells: the one data row, then rows R and R + 1. In all that makes 6
        // + 112 + 4 + 84 = 206 bytes.
        for (int i = 0; i < 3 * 7; ++i)
            expected += le32(0);
        QCOMPARE(bytes, expected);
    }

    void textsAndCellsInTheirPlaces()
    {
        const QByteArray bytes = btp::encode(sample());
        QByteArray expected =
            QByteArray::fromHex("55aa03000000") + str(gbk::encode(QStringLiteral("张三")));
        QVERIFY(bytes.startsWith(expected));
        // Memo line breaks are CR LF in the file; ㎡ is the GBK pair A9 4F.
        QVERIFY(bytes.contains(str(gbk::encode(QStringLiteral("墙体开裂\r\n面积约5㎡")))));
        QVERIFY(bytes.contains(QByteArray::fromHex("a94f")));
        // R = 3, then row 1: six cells and an empty seventh.
        const QByteArray rowOne = le32(3) + str(gbk::encode(QStringLiteral("承重结构"))) +
                                  str(gbk::encode(QStringLiteral("墙"))) +
                                  str(gbk::encode(QStringLiteral("砌体"))) + str("20") + str("2") +
                                  str("4.3.2") + le32(0);
        QVERIFY(bytes.contains(rowOne));
        QVERIFY(bytes.endsWith(QByteArray(4 * 7 * 3, '\0'))); // row 2 (empty) and rows R, R + 1

        // Decoding turns CR LF back into \n and keeps the all-empty second row, so both
        // comparisons are exact.
        const btp::ReportTemplate back = btp::decode(bytes);
        QCOMPARE(back.texts, sample().texts);
        QCOMPARE(back.rows, sample().rows);
    }

    // Each text of a report goes into the template at its place and from there, through the
    // file, into another report at the same place, whatever it holds; the number, the dates,
    // the page settings and the grading of that report stay, and the rows are numbered afresh.
    void reportThroughTemplateAndBack_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks only") << QStringLiteral("   ");
        QTest::newRow("leading zeros") << QStringLiteral("00123");
        QTest::newRow("line breaks") << QStringLiteral("第一行\n\n第三行\n");
        QTest::newRow("GBK signs") << QStringLiteral("约5㎡①—“引号”；");
        // A character outside GBK must still come back unchanged. The comparisons below demand it
        // for every place.
        QTest::newRow("a character beyond GBK") << QStringLiteral("𠮷野家");
        // U+623F takes two GBK bytes, so 1500 of them come to exactly 3000 bytes.
        QTest::newRow("at the 3000-byte limit") << QString(1500, QChar(0x623F));
    }
    void reportThroughTemplateAndBack()
    {
        QFETCH(QString, text);
        // The tested text goes to one place i, and every other place gets its own "第k项". A text
        // that lands in the wrong place therefore fails the comparison.
        for (int i = 0; i < btp::TextCount; ++i) {
            Report source;
            for (int k = 0; k < btp::TextCount; ++k)
                putText(source, k, k == i ? text : QStringLiteral("第%1项").arg(k));
            // Cell 0 is a row number, here "7" in both rows. The second row has only two cells, so
            // its other cells are missing.
            source.rows << calcudata::CalcuRow{QStringLiteral("7"),    QStringLiteral("承重结构"),
                                               QStringLiteral("墙"),   QStringLiteral("砌体"),
                                               QStringLiteral("20"),   QStringLiteral("2"),
                                               QStringLiteral("4.3.2")}
                        << calcudata::CalcuRow{QStringLiteral("7"), text};
            // The template makes a full trip through encoding and decoding, not just through
            // memory.
            const btp::ReportTemplate t = btp::decode(btp::encode(btp::templateOf(source)));
            for (int k = 0; k < btp::TextCount; ++k)
                QVERIFY2(t.texts.at(size_t(k)) == textAt(source, k),
                         qPrintable(QStringLiteral("%1 in %2").arg(k).arg(i)));

            Report target = storedReport();
            const Report before = target;
            btp::applyTo(t, target);
            for (int k = 0; k < btp::TextCount; ++k)
                QVERIFY2(textAt(target, k) == textAt(source, k),
                         qPrintable(
                             QStringLiteral("%1 in %2: %3").arg(k).arg(i).arg(textAt(target, k))));
            QCOMPARE(target.rowId, before.rowId);
            QCOMPARE(target.number, before.number);
            QVERIFY(target.trustDate == before.trustDate);
            QVERIFY(target.appraisalDate == before.appraisalDate);
            QVERIFY(target.page == before.page);
            QVERIFY(target.grading == before.grading);
            // The target's own single row is replaced, not extended. The rows are numbered 1 and
            // 2, whatever the source numbers were.
            QCOMPARE(target.rows.size(), 2);
            QCOMPARE(target.rows.at(0).at(0), QStringLiteral("1"));
            QCOMPARE(target.rows.at(1).at(0), QStringLiteral("2"));
            // The six template cells sit at indices 1 to 6, after the row number, so "4.3.2" comes
            // back at index 6.
            QCOMPARE(target.rows.at(0).at(6), QStringLiteral("4.3.2"));
            QCOMPARE(target.rows.at(1).at(1), text);
        }
    }

    // An area a template gives the text the report already shows keeps what is stored, as
    // typing that text would; another text replaces it.
    void anAreaShownAsItIsKeepsItsStoredValue()
    {
        Report r = storedReport();
        // An infinite stored value is shown as the area error text.
        r.areas[0] = ReportArea::fromStored(qInf()); // shown as an error, kept until replaced
        r.areas[1] = ReportArea::fromStored(12.5);
        btp::ReportTemplate t = btp::templateOf(r);
        QCOMPARE(t.texts[8], areanumber::errorText());
        // The template's error text matches what area 0 already shows, so the stored infinity
        // stays broken instead of being parsed. Area 1 keeps exactly 12.5 for the same reason.
        btp::applyTo(t, r);
        QVERIFY(r.areas[0].isBroken());
        QCOMPARE(r.areas[1].number, std::optional<double>(12.5));
        t.texts[8] = QStringLiteral("88");
        btp::applyTo(t, r);
        QCOMPARE(r.areas[0].number, std::optional<double>(88));
    }

    void tooLongATextIsRefusedByName()
    {
        btp::ReportTemplate t = sample();
        // Index 21 is the conclusion, and the message must name it by its label, not by its index.
        t.texts[21] = QString(1501, QChar(0x623F)); // 3002 bytes
        try {
            btp::encode(t);
            QFAIL("a text over 3000 bytes was written");
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("鉴定结论")), qPrintable(e.message()));
        }
        t.texts[21] = QString(1500, QChar(0x623F)); // exactly 3000 bytes fit
        QCOMPARE(btp::decode(btp::encode(t)).texts[21], t.texts[21]);
    }

    void damagedFilesAreNoTemplates_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = btp::encode(sample());
        const QByteArray head = QByteArray::fromHex("55aa03000000");
        // Only the second byte differs from a good template. The rest is a complete, valid body.
        QTest::newRow("page file") << QByteArray::fromHex("55ab03000000") + good.mid(6);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one byte") << QByteArray::fromHex("55");
        QTest::newRow("negative length") << head + le32(-1);
        QTest::newRow("length over 3000")
            << head + le32(3001) + QByteArray(3001, 'a') + good.mid(6);
        // Twenty bytes end inside the third text's length: 6 for the header, 4 + 4 for "张三", 4 for
        // the empty second text, then 2 of the next 4.
        QTest::newRow("cut in a text") << good.left(20);
        // Dropping 3 bytes leaves the last cell's length word incomplete.
        QTest::newRow("cut in the table") << good.left(good.size() - 3);
        QByteArray hugeR = head;
        for (int i = 0; i < 28; ++i)
            hugeR += le32(0);
        // The expected message is the format one, not the row-limit one. A file too short for its
        // row count counts as damaged.
        QTest::newRow("row count beyond the file") << hugeR + le32(0x7fffffff) + le32(0);
        QTest::newRow("no rows at all") << hugeR + le32(0);
    }
    void damagedFilesAreNoTemplates()
    {
        QFETCH(QByteArray, bytes);
        // Every damaged file gets this same message, word for word.
        QCOMPARE(decodeError(bytes), QStringLiteral("文件格式不对..."));
    }

    void versionIsNotExamined()
    {
        QByteArray bytes = btp::encode(sample());
        // Bytes 2 to 5 are the version. With 7 written there, the file still decodes.
        bytes.replace(2, 4, le32(7));
        QCOMPARE(btp::decode(bytes).texts[0], QStringLiteral("张三"));
    }

    void failedWriteLeavesTheOldFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("模板.Btp"));
        btp::writeFile(path, sample());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        btp::ReportTemplate bad = sample();
        // 3000 one-byte letters plus one two-byte character make 3002 bytes, so writeFile must
        // throw.
        bad.texts[0] = QString(3000, QLatin1Char('x')) + QStringLiteral("多");
        QVERIFY_THROWS_EXCEPTION(AppError, btp::writeFile(path, bad));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        // Besides the file itself being unchanged, nothing else may be left in the directory, such
        // as a half-written copy.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("模板.Btp")});
        QVERIFY_THROWS_EXCEPTION(
            AppError, btp::writeFile(dir.filePath(QStringLiteral("无此目录/a.Btp")), sample()));
    }
};

// QTEST_MAIN provides main(), which creates the application object and runs the test slots in
// order.
QTEST_MAIN(TestTemplate)
#include "tst_template.moc"
