// Report template files: the layout byte for byte, limits and damaged files.
#include "AppError.h"
#include "Gbk.h"
#include "TemplateFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

QByteArray le32(qint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}

QByteArray str(const QByteArray &bytes)
{
    return le32(qint32(bytes.size())) + bytes;
}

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

QString decodeError(const QByteArray &bytes)
{
    try {
        btp::decode(bytes);
    } catch (const AppError &e) {
        return e.message();
    }
    return QString();
}

} // namespace

class TestTemplate : public QObject
{
    Q_OBJECT

private slots:
    void emptyTableLayout()
    {
        btp::ReportTemplate t;
        t.rows << std::array<QString, 6>{}; // the blank table: one empty data row
        const QByteArray bytes = btp::encode(t);
        QByteArray expected = QByteArray::fromHex("55aa03000000");
        for (int i = 0; i < 28; ++i)
            expected += le32(0);
        expected += le32(2); // heading row and one data row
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

        const btp::ReportTemplate back = btp::decode(bytes);
        QCOMPARE(back.texts, sample().texts);
        QCOMPARE(back.rows, sample().rows);
    }

    void tooLongATextIsRefusedByName()
    {
        btp::ReportTemplate t = sample();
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
        QTest::newRow("page file") << QByteArray::fromHex("55ab03000000") + good.mid(6);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one byte") << QByteArray("\x55", 1);
        QTest::newRow("negative length") << head + le32(-1);
        QTest::newRow("length over 3000")
            << head + le32(3001) + QByteArray(3001, 'a') + good.mid(6);
        QTest::newRow("cut in a text") << good.left(20);
        QTest::newRow("cut in the table") << good.left(good.size() - 3);
        QByteArray hugeR = head;
        for (int i = 0; i < 28; ++i)
            hugeR += le32(0);
        QTest::newRow("row count beyond the file") << hugeR + le32(0x7fffffff) + le32(0);
        QTest::newRow("no rows at all") << hugeR + le32(0);
    }
    void damagedFilesAreNoTemplates()
    {
        QFETCH(QByteArray, bytes);
        QCOMPARE(decodeError(bytes), QStringLiteral("文件格式不对..."));
    }

    void versionIsNotExamined()
    {
        QByteArray bytes = btp::encode(sample());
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
        bad.texts[0] = QString(3000, QLatin1Char('x')) + QStringLiteral("多");
        QVERIFY_THROWS_EXCEPTION(AppError, btp::writeFile(path, bad));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("模板.Btp")});
        QVERIFY_THROWS_EXCEPTION(
            AppError, btp::writeFile(dir.filePath(QStringLiteral("无此目录/a.Btp")), sample()));
    }
};

QTEST_MAIN(TestTemplate)
#include "tst_template.moc"
