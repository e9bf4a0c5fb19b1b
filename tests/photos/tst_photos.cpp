#include "AppError.h"
#include "PhotoBatch.h"
#include "PreparedPhoto.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <libexif/exif-data.h>

#include <memory>

namespace {

// A picture whose top half is red and bottom half blue, so a turn shows where the red went.
QImage halves(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter(&image).fillRect(0, 0, w, h / 2, Qt::red);
    return image;
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(90);
    writer.write(image);
    return bytes;
}

// A JPEG with an EXIF block as a camera writes it (made by libexif): its orientation and the
// date it was taken.
QByteArray withExif(const QByteArray &jpeg, int orientation, const char *taken)
{
    const std::unique_ptr<ExifData, void (*)(ExifData *)> data(exif_data_new(), exif_data_unref);
    exif_data_set_byte_order(data.get(), EXIF_BYTE_ORDER_INTEL);
    ExifEntry *turn = exif_entry_new();
    exif_content_add_entry(data->ifd[EXIF_IFD_0], turn);
    exif_entry_initialize(turn, EXIF_TAG_ORIENTATION);
    exif_set_short(turn->data, EXIF_BYTE_ORDER_INTEL, ExifShort(orientation));
    exif_entry_unref(turn);
    ExifEntry *date = exif_entry_new();
    exif_content_add_entry(data->ifd[EXIF_IFD_EXIF], date);
    exif_entry_initialize(date, EXIF_TAG_DATE_TIME_ORIGINAL);
    memcpy(date->data, taken, qMin<size_t>(date->size, strlen(taken) + 1));
    exif_entry_unref(date);
    unsigned char *block = nullptr;
    unsigned int size = 0;
    exif_data_save_data(data.get(), &block, &size);
    QByteArray segment("\xFF\xE1", 2);
    segment.append(char((size + 2) >> 8)).append(char((size + 2) & 0xFF));
    segment.append(reinterpret_cast<const char *>(block), int(size));
    free(block);
    return jpeg.left(2) + segment + jpeg.mid(2); // right after the start of image
}

// A photo as a phone takes it: detail and noise everywhere, so it decodes and encodes as
// slowly as a real one.
QImage detailed(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int n = int(random.bounded(64));
            line[x] = qRgb((x * 255 / w + n) & 255, (y * 255 / h + n) & 255, ((x ^ y) + n) & 255);
        }
    }
    return image;
}

} // namespace

Q_DECLARE_METATYPE(QList<photos::Outcome>)

class TestPhotos : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }

private slots:
    // A phone photo held upright: turned as the camera says, dated, scaled into the bound.
    void aPhonePhotoIsTurnedDatedAndScaled()
    {
        const QString path =
            write(QStringLiteral("IMG_0001.jpg"),
                  withExif(encoded(halves(4000, 3000), "jpeg"), 6, "2026:11:30 09:15:42"));
        const photos::PreparedPhoto p = photos::preparePhoto(path);
        QCOMPARE(p.caption, QStringLiteral("IMG_0001"));
        QCOMPARE(p.takenAt, QDateTime(QDate(2026, 11, 30), QTime(9, 15, 42)));
        QVERIFY(!p.keptAsIs);
        QCOMPARE(p.size, QSize(1920, 2560)); // turned a quarter, then scaled
        QImage kept;
        QVERIFY(kept.loadFromData(p.jpeg, "jpeg"));
        QCOMPARE(kept.size(), p.size);
        // Orientation 6: the camera's top (red) is now on the right.
        QVERIFY(QColor(kept.pixel(kept.width() - 10, kept.height() / 2)).red() > 200);
        QVERIFY(QColor(kept.pixel(10, kept.height() / 2)).blue() > 200);
        QImage thumb;
        QVERIFY(thumb.loadFromData(p.thumbnail, "jpeg"));
        QCOMPARE(thumb.size(), QSize(240, 320));
    }

    void anUprightJpegWithinBoundsIsKeptByte()
    {
        const QByteArray bytes = encoded(halves(800, 600), "jpeg");
        const photos::PreparedPhoto p =
            photos::preparePhoto(write(QStringLiteral("小.JPG"), bytes));
        QVERIFY(p.keptAsIs);
        QCOMPARE(p.jpeg, bytes);
        QCOMPARE(p.caption, QStringLiteral("小"));
        QVERIFY(!p.takenAt);
    }

    void otherFormatsBecomeJpegOnWhite_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("png") << QByteArray("png");
        QTest::newRow("webp") << QByteArray("webp");
        QTest::newRow("tiff") << QByteArray("tiff");
        QTest::newRow("bmp") << QByteArray("bmp");
    }
    void otherFormatsBecomeJpegOnWhite()
    {
        QFETCH(QByteArray, format);
        if (!QImageWriter::supportedImageFormats().contains(format))
            QSKIP("Qt's image format plugins are not installed");
        QImage image(300, 200, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter(&image).fillRect(0, 0, 150, 200, Qt::darkGreen);
        const photos::PreparedPhoto p =
            photos::preparePhotoData(encoded(image, format.constData()), QStringLiteral("a.x"));
        QImage kept;
        QVERIFY(kept.loadFromData(p.jpeg, "jpeg"));
        QCOMPARE(kept.size(), QSize(300, 200));
        QVERIFY(QColor(kept.pixel(50, 100)).green() > 80);
        if (format != "bmp") // BMP keeps no transparency
            QVERIFY(QColor(kept.pixel(250, 100)).lightness() > 240);
    }

    // Whatever is no photo is refused with a message naming it; nothing is half prepared.
    void whatIsNoPhotoIsRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder") << "文件夹"
                                << "是文件夹";
        QTest::newRow("empty") << "空.jpg"
                               << "是空的";
        QTest::newRow("vanished") << "不在.jpg"
                                  << "找不到文件";
        QTest::newRow("damaged") << "坏.jpg"
                                 << "不是能读取的图片";
        QTest::newRow("cut short") << "半.jpg"
                                   << "已损坏";
        QTest::newRow("bomb") << "炸弹.png"
                              << "超过了2亿像素";
        QTest::newRow("over 100 MB") << "大.jpg"
                                     << "超过100 MB";
    }
    void whatIsNoPhotoIsRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        const QString path = m_dir.filePath(name);
        if (name == QStringLiteral("文件夹")) QVERIFY(QDir().mkpath(path));
        if (name == QStringLiteral("空.jpg")) write(name, {});
        if (name == QStringLiteral("坏.jpg")) write(name, QByteArray(5000, 'x'));
        if (name == QStringLiteral("半.jpg"))
            write(name, encoded(halves(800, 600), "jpeg").left(700));
        if (name == QStringLiteral("炸弹.png")) { // 300 million pixels in a few kilobytes
            QImage bomb(20000, 15000, QImage::Format_Mono);
            bomb.fill(0);
            write(name, encoded(bomb, "png"));
        }
        if (name == QStringLiteral("大.jpg")) {
            QFile f(write(name, encoded(halves(80, 60), "jpeg")));
            QVERIFY(f.resize(photos::MaxFileBytes + 1)); // sparse: nothing is written
        }
        try {
            photos::preparePhoto(path);
            QFAIL("refused nothing");
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
            QVERIFY2(e.message().contains(name), qPrintable(e.message()));
        }
    }
    // Outcomes of a batch, waited for without sleeping (a batch that ran on the calling thread
    // has finished already).
    static QList<photos::Outcome> outcomesOf(QSignalSpy &finished)
    {
        if (finished.isEmpty() && !finished.wait(120000)) return {};
        return finished.takeFirst().at(0).value<QList<photos::Outcome>>();
    }

    // Outcomes come back in the order given, whatever finished first (the slowest is first);
    // what is no photo is refused by its name, the rest is prepared.
    void aBatchTellsEveryFileInOrder()
    {
        const QStringList paths{
            write(QStringLiteral("大.jpg"), encoded(halves(4000, 3000), "jpeg")),
            write(QStringLiteral("坏.jpg"), QByteArray(5000, 'x')),
            m_dir.filePath(QStringLiteral("一个文件夹")),
            write(QStringLiteral("小.png"), encoded(halves(300, 200), "png")),
            write(QStringLiteral("中.jpg"), encoded(halves(800, 600), "jpeg"))};
        QVERIFY(QDir().mkpath(paths.at(2)));
        photos::PhotoBatch batch;
        QSignalSpy progressed(&batch, &photos::PhotoBatch::progressed);
        QSignalSpy finished(&batch, &photos::PhotoBatch::finished);
        batch.start(paths);
        const QList<photos::Outcome> outcomes = outcomesOf(finished);
        QVERIFY(!batch.isRunning());
        QCOMPARE(outcomes.size(), paths.size());
        for (int i = 0; i < paths.size(); ++i) {
            QCOMPARE(outcomes.at(i).path, paths.at(i));
            QCOMPARE(bool(outcomes.at(i).photo), outcomes.at(i).refusal.isEmpty());
        }
        QCOMPARE(outcomes.at(0).photo->size, QSize(2560, 1920));
        QVERIFY(outcomes.at(1).refusal.contains(QStringLiteral("“坏.jpg”不是能读取的图片")));
        QVERIFY(outcomes.at(2).refusal.contains(QStringLiteral("“一个文件夹”是文件夹")));
        QCOMPARE(outcomes.at(3).photo->caption, QStringLiteral("小"));
        QCOMPARE(outcomes.at(3).photo->size, QSize(300, 200));
        QVERIFY(outcomes.at(4).photo->keptAsIs);
        QCOMPARE(progressed.size(), paths.size());
        QCOMPARE(progressed.last(), QVariantList({5, 5}));
        QVERIFY(finished.isEmpty());
    }

    // Cancelled after the first outcome: the files not begun are left out, the rest still
    // come in order, finished() comes once, and the batch can run again.
    void aCancelledBatchLeavesTheRestOut()
    {
        const QByteArray jpeg = encoded(detailed(2000, 1500), "jpeg");
        QStringList paths;
        for (int i = 0; i < 12; ++i)
            paths << write(QStringLiteral("照片%1.jpg").arg(i), jpeg);
        photos::PhotoBatch batch;
        QSignalSpy finished(&batch, &photos::PhotoBatch::finished);
        const QMetaObject::Connection cancelling =
            connect(&batch, &photos::PhotoBatch::progressed, &batch, [&batch](int done) {
                if (done == 1) batch.cancel();
            });
        batch.start(paths);
        const QList<photos::Outcome> outcomes = outcomesOf(finished);
        QVERIFY(!outcomes.isEmpty());
        QVERIFY(outcomes.size() <= 2 * QThread::idealThreadCount());
        QVERIFY(!batch.isRunning());
        qsizetype from = 0;
        for (const photos::Outcome &o : outcomes) {
            QVERIFY(o.photo);
            const qsizetype at = paths.indexOf(o.path, from);
            QVERIFY(at >= from);
            from = at + 1;
        }
        QVERIFY(!finished.wait(200)); // told once

        // The next batch runs whole.
        disconnect(cancelling);
        batch.start(paths.mid(0, 3));
        QCOMPARE(outcomesOf(finished).size(), 3);
        // Gone while running: waits for the files begun, tells nothing more.
        auto gone = std::make_unique<photos::PhotoBatch>();
        QSignalSpy goneFinished(gone.get(), &photos::PhotoBatch::finished);
        gone->start(paths);
        gone.reset();
        QVERIFY(goneFinished.isEmpty());
    }

    // A batch started while a dropped one still prepares its files: only the new files are
    // told, once, in their order; the dropped batch's outcomes arriving later are no part of it.
    void aDroppedBatchIsNeverTold()
    {
        const QByteArray big = encoded(detailed(3000, 2000), "jpeg");
        const QByteArray small = encoded(detailed(200, 150), "png");
        QStringList dropped;
        for (int i = 0; i < 2 * QThread::idealThreadCount(); ++i)
            dropped << write(QStringLiteral("旧%1.jpg").arg(i), big);
        const QStringList fresh{write(QStringLiteral("新1.png"), small),
                                write(QStringLiteral("新2.png"), small)};
        photos::PhotoBatch batch;
        QSignalSpy finished(&batch, &photos::PhotoBatch::finished);
        QSignalSpy progressed(&batch, &photos::PhotoBatch::progressed);
        batch.start(dropped);
        batch.start(fresh);
        const QList<photos::Outcome> outcomes = outcomesOf(finished);
        QCOMPARE(outcomes.size(), 2);
        QCOMPARE(outcomes.at(0).path, fresh.at(0));
        QCOMPARE(outcomes.at(1).path, fresh.at(1));
        QVERIFY(!finished.wait(300)); // told once, nothing of the dropped batch after it
        for (const QList<QVariant> &p : std::as_const(progressed))
            QCOMPARE(p.at(1).toInt(), 2);
    }

    // Phone photos prepared while the calling thread goes on running its events: a timer
    // ticks before the first outcome and all along.
    void theCallingThreadRunsEventsMeanwhile()
    {
        const QByteArray jpeg = encoded(detailed(4000, 3000), "jpeg");
        QStringList paths;
        for (int i = 0; i < 4; ++i)
            paths << write(QStringLiteral("IMG_%1.jpg").arg(i), jpeg);
        photos::PhotoBatch batch;
        QSignalSpy finished(&batch, &photos::PhotoBatch::finished);
        int ticks = 0;
        int ticksBeforeFirst = 0;
        bool anyDone = false;
        connect(&batch, &photos::PhotoBatch::progressed, &batch, [&anyDone] { anyDone = true; });
        QTimer timer;
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, &timer, [&] {
            ++ticks;
            if (!anyDone) ++ticksBeforeFirst;
        });
        timer.start();
        batch.start(paths);
        const QList<photos::Outcome> outcomes = outcomesOf(finished);
        timer.stop();
        QCOMPARE(outcomes.size(), 4);
        for (const photos::Outcome &o : outcomes)
            QCOMPARE(o.photo->size, QSize(2560, 1920));
        QVERIFY2(ticksBeforeFirst >= 3, qPrintable(QString::number(ticksBeforeFirst)));
        QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks)));
    }
};

QTEST_GUILESS_MAIN(TestPhotos)
#include "tst_photos.moc"
