#include "AppError.h"
#include "Assessment2016.h"
#include "PhotoViewer.h"
#include "ZoomedPhoto.h"

#include <QBuffer>
#include <QComboBox>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(reportphotos::Photo)

namespace {

// Top half red, bottom half blue: a turn shows where the red went.
QByteArray halvesJpeg(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter(&image).fillRect(0, 0, w, h / 2, Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(image);
    return bytes;
}

reportphotos::Photo stored(qint64 id, const QString &caption, QSize size = {400, 200})
{
    reportphotos::Photo p;
    p.id = id;
    p.caption = caption;
    p.size = size;
    return p;
}

const QList<PhotoMemberChoice> Members{
    {QStringLiteral("2|w|C-4"), QStringLiteral("第2层 · 墙体 · C-4")},
    {QStringLiteral("1|pc|A-1"), QStringLiteral("第1层 · 柱 · A-1")}};

// A viewer over photos whose bytes it holds by id, shown in a window of a fixed size; counts
// the photos decoded.
struct Fixture
{
    QMap<qint64, QByteArray> bytes;
    QStringList asked;
    std::unique_ptr<PhotoViewer> viewer;
    std::unique_ptr<QSignalSpy> edits;

    explicit Fixture(const reportphotos::Photos &photos, bool readOnly = false,
                     const QList<PhotoMemberChoice> &members = Members)
    {
        for (const reportphotos::Photo &p : photos)
            if (!bytes.contains(p.id)) bytes[p.id] = halvesJpeg(p.size.width(), p.size.height());
        viewer = std::make_unique<PhotoViewer>([this](const reportphotos::Photo &p) {
            asked << p.caption;
            if (p.id == 666) throw AppError(QStringLiteral("数据库已损坏"));
            return bytes.value(p.id);
        });
        edits = std::make_unique<QSignalSpy>(viewer.get(), &PhotoViewer::photoEdited);
        viewer->setPhotos(photos, members, readOnly);
        viewer->resize(900, 700);
        viewer->show();
        viewer->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(viewer.get()));
    }
    reportphotos::Photo told(int i) const
    {
        return edits->at(i).at(1).value<reportphotos::Photo>();
    }
    QSize shown() const { return viewer->imgPhoto->shownSize(); }
};

} // namespace

class TestPhotoViewer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<reportphotos::Photo>(); }

    // Shown turned as stored; 旋转 turns a quarter clockwise and tells the new turn at once.
    void aPhotoIsShownTurnedAndRotates_data()
    {
        QTest::addColumn<int>("turns");
        QTest::addColumn<QSize>("shownSize");
        QTest::newRow("upright") << 0 << QSize(400, 200);
        QTest::newRow("a quarter") << 1 << QSize(200, 400);
        QTest::newRow("half") << 2 << QSize(400, 200);
        QTest::newRow("three quarters") << 3 << QSize(200, 400);
    }
    void aPhotoIsShownTurnedAndRotates()
    {
        QFETCH(int, turns);
        QFETCH(QSize, shownSize);
        reportphotos::Photo p = stored(1, QStringLiteral("东立面"));
        p.quarterTurns = turns;
        Fixture f({p});
        QCOMPARE(f.shown(), shownSize); // small enough to show at 1:1
        f.viewer->btnRotate->click();
        QCOMPARE(f.shown(), shownSize.transposed());
        QCOMPARE(f.edits->size(), 1);
        QCOMPARE(f.edits->at(0).at(0).toInt(), 0);
        QCOMPARE(f.told(0).quarterTurns, (turns + 1) % 4);
        QCOMPARE(f.told(0).caption, QStringLiteral("东立面"));
        // Clockwise: the red top half goes right a quarter at a time.
        const QImage &shown = f.viewer->imgPhoto->image();
        const QPoint redAt[] = {{200, 50}, {150, 200}, {200, 150}, {50, 200}};
        QVERIFY(QColor(shown.pixel(redAt[(turns + 1) % 4])).red() > 200);
        QVERIFY(QColor(shown.pixel(redAt[(turns + 3) % 4])).blue() > 200);
        QCOMPARE(f.asked.size(), 1); // turned without decoding again
    }

    // Previous and next by button and key, disabled at the ends; only the photo shown is
    // decoded.
    void pagingStopsAtTheEnds()
    {
        Fixture f({stored(1, QStringLiteral("一")), stored(2, QStringLiteral("二")),
                   stored(3, QStringLiteral("三"))});
        QSignalSpy moved(f.viewer.get(), &PhotoViewer::currentChanged);
        PhotoViewer &v = *f.viewer;
        QCOMPARE(v.currentIndex(), 0);
        QCOMPARE(v.lblPosition->text(), QStringLiteral("第 1 张，共 3 张"));
        QVERIFY(!v.btnPrevious->isEnabled());
        QVERIFY(v.btnNext->isEnabled());
        QTest::keyClick(&v, Qt::Key_PageDown);
        QCOMPARE(v.currentIndex(), 1);
        QTest::keyClick(&v, Qt::Key_Right);
        QCOMPARE(v.currentIndex(), 2);
        QCOMPARE(v.lblPosition->text(), QStringLiteral("第 3 张，共 3 张"));
        QVERIFY(!v.btnNext->isEnabled());
        QTest::keyClick(&v, Qt::Key_PageDown); // past the end: stays
        QCOMPARE(v.currentIndex(), 2);
        v.btnPrevious->click();
        QCOMPARE(v.currentIndex(), 1);
        QCOMPARE(v.edtCaption->text(), QStringLiteral("二"));
        QCOMPARE(moved.size(), 3);
        QCOMPARE(f.asked, QStringLiteral("一 二 三 二").split(u' '));
        // In the caption field the arrows move the cursor, not the photo.
        v.edtCaption->setFocus();
        QTest::keyClick(v.edtCaption, Qt::Key_Right);
        QCOMPARE(v.currentIndex(), 1);
        QTest::keyClick(v.edtCaption, Qt::Key_PageUp);
        QCOMPARE(v.currentIndex(), 0);
        QVERIFY(!v.btnPrevious->isEnabled());
        QTest::keyClick(&v, Qt::Key_Escape);
        QVERIFY(!v.isVisible());
        QVERIFY(f.edits->isEmpty());
    }

    // A caption is told once, when it is finished, and is neither lost nor told again when
    // moving on, coming back, closing, or being given the list anew while typing.
    void aCaptionIsToldOnceAndKept()
    {
        Fixture f({stored(1, QStringLiteral("一")), stored(2, QStringLiteral("二"))});
        PhotoViewer &v = *f.viewer;
        v.edtCaption->setFocus();
        v.edtCaption->selectAll();
        QTest::keyClicks(v.edtCaption, QStringLiteral("crack"));
        QVERIFY(f.edits->isEmpty()); // not per keystroke
        QTest::keyClick(v.edtCaption, Qt::Key_Return);
        QCOMPARE(f.edits->size(), 1);
        QCOMPARE(f.told(0).caption, QStringLiteral("crack"));
        QTest::keyClick(&v, Qt::Key_PageDown);
        QCOMPARE(f.edits->size(), 1);

        // Typed, then moved on without Enter.
        v.edtCaption->setText(QStringLiteral("北墙裂缝"));
        QTest::keyClick(&v, Qt::Key_PageUp);
        QCOMPARE(f.edits->size(), 2);
        QCOMPARE(f.edits->at(1).at(0).toInt(), 1);
        QCOMPARE(f.told(1).caption, QStringLiteral("北墙裂缝"));
        QCOMPARE(v.edtCaption->text(), QStringLiteral("crack"));
        v.btnNext->click();
        QCOMPARE(v.edtCaption->text(), QStringLiteral("北墙裂缝"));

        // The list given anew (a photo added in front) while typing: the photo and the
        // text stay, and are told at the photo's new place.
        v.edtCaption->setText(QStringLiteral("屋面"));
        reportphotos::Photos anew{stored(9, QStringLiteral("新")),
                                  stored(1, QStringLiteral("crack")),
                                  stored(2, QStringLiteral("北墙裂缝"))};
        f.bytes[9] = halvesJpeg(40, 20);
        v.setPhotos(anew, Members, false);
        QCOMPARE(v.currentIndex(), 2);
        QCOMPARE(v.edtCaption->text(), QStringLiteral("屋面"));
        QCOMPARE(f.edits->size(), 2);
        QCOMPARE(f.asked.size(), 4); // the photo shown was not decoded again
        v.close();
        QCOMPARE(f.edits->size(), 3);
        QCOMPARE(f.edits->at(2).at(0).toInt(), 2);
        QCOMPARE(f.told(2).id, qint64(2));
        QCOMPARE(f.told(2).caption, QStringLiteral("屋面"));
    }

    // The member combo: not linked first, the choices, and a link to a member no longer
    // listed shown as such until the user changes it.
    void theLinkedMember()
    {
        reportphotos::Photo gone = stored(2, QStringLiteral("二"));
        gone.member = QStringLiteral("3|w|D-7");
        const QString goneText =
            grading2016::memberLabel(gone.member) + QStringLiteral("（已不在危险构件表中）");
        QVERIFY(goneText.startsWith(QStringLiteral("第3层 · ")));
        Fixture f({stored(1, QStringLiteral("一")), gone});
        PhotoViewer &v = *f.viewer;
        QCOMPARE(v.cbbMember->count(), 3);
        QCOMPARE(v.cbbMember->currentText(), QStringLiteral("（不关联）"));
        QCOMPARE(v.cbbMember->itemText(1), Members.at(0).label);
        v.cbbMember->setFocus();
        QTest::keyClick(v.cbbMember, Qt::Key_Down);
        QCOMPARE(f.edits->size(), 1);
        QCOMPARE(f.told(0).member, QStringLiteral("2|w|C-4"));

        v.showPhoto(1);
        QCOMPARE(v.cbbMember->count(), 4);
        QCOMPARE(v.cbbMember->currentText(), goneText);
        v.showPhoto(0);
        QCOMPARE(v.cbbMember->currentText(), Members.at(0).label);
        v.showPhoto(1);
        QCOMPARE(v.cbbMember->currentText(), goneText);
        QCOMPARE(f.edits->size(), 1); // shown, never told
        v.cbbMember->setFocus();
        QTest::keyClick(v.cbbMember, Qt::Key_Home);
        QCOMPARE(f.edits->size(), 2);
        QCOMPARE(f.told(1).member, QString());
        QCOMPARE(f.told(1).id, qint64(2));
    }

    // Read-only: nothing editable, viewing, zoom and paging all work.
    void readOnlyOnlyViews()
    {
        Fixture f({stored(1, QStringLiteral("一"), {1600, 1200}), stored(2, QStringLiteral("二"))},
                  true);
        PhotoViewer &v = *f.viewer;
        QVERIFY(!v.edtCaption->isEnabled());
        QVERIFY(!v.cbbMember->isEnabled());
        QVERIFY(!v.btnRotate->isEnabled());
        v.rotate();
        const QSize fitted = f.shown();
        QTest::keyClick(&v, Qt::Key_Plus);
        QVERIFY(f.shown().width() > fitted.width());
        QTest::keyClick(&v, Qt::Key_PageDown);
        QCOMPARE(v.currentIndex(), 1);
        v.close();
        QVERIFY(f.edits->isEmpty());
    }

    // Fitted by default and after each move; 1:1 shows every pixel with scroll bars; the keys
    // and Ctrl+wheel zoom.
    void zoomAndFit()
    {
        Fixture f({stored(1, QStringLiteral("一"), {1600, 1200}),
                   stored(2, QStringLiteral("二"), {1600, 1200})});
        PhotoViewer &v = *f.viewer;
        const QSize room = v.scrPhoto->viewport()->size();
        const QSize fitted = f.shown();
        QVERIFY(v.isFitted());
        QVERIFY(fitted.width() <= room.width() && fitted.height() <= room.height());
        QVERIFY(fitted.width() == room.width() || fitted.height() == room.height());
        v.btnActualSize->click();
        QCOMPARE(f.shown(), QSize(1600, 1200));
        QVERIFY(v.scrPhoto->horizontalScrollBar()->maximum() > 0);
        QVERIFY(v.scrPhoto->verticalScrollBar()->maximum() > 0);
        v.btnFit->click();
        QCOMPARE(f.shown(), fitted);
        QTest::keyClick(&v, Qt::Key_Minus);
        QVERIFY(f.shown().width() < fitted.width());
        QTest::keyClick(&v, Qt::Key_Equal, Qt::ControlModifier);
        QTest::keyClick(&v, Qt::Key_Equal, Qt::ControlModifier);
        QVERIFY(f.shown().width() > fitted.width());
        const QSize before = f.shown();
        QWidget *port = v.scrPhoto->viewport();
        const QPoint at = port->rect().center();
        QWheelEvent wheel(at, port->mapToGlobal(at), {}, {0, 120}, Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(port, &wheel);
        QVERIFY(f.shown().width() > before.width());
        v.btnNext->click();
        QVERIFY(v.isFitted());
        QCOMPARE(f.shown(), fitted);
        QTest::mouseDClick(v.imgPhoto, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(f.shown(), QSize(1600, 1200));
        QTest::mouseDClick(v.imgPhoto, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(f.shown(), fitted);
        v.resize(600, 450); // a fitted photo follows the window
        QTRY_VERIFY(f.shown().width() < fitted.width());
    }

    // What cannot be read shows the note; the next photo shows again.
    void anUnreadablePhotoShowsTheNote_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("note");
        QTest::newRow("damaged") << QByteArray(3000, 'x') << qint64(5) << "（照片无法读取）";
        QTest::newRow("cut short")
            << halvesJpeg(400, 200).left(200) << qint64(5) << "（照片无法读取）";
        QTest::newRow("empty") << QByteArray() << qint64(5) << "（照片无法读取）";
        QTest::newRow("not read") << QByteArray() << qint64(666)
                                  << "（照片无法读取）\n数据库已损坏";
    }
    void anUnreadablePhotoShowsTheNote()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, id);
        QFETCH(QString, note);
        Fixture f({stored(id, QStringLiteral("坏")), stored(1, QStringLiteral("好"))});
        f.bytes[id] = bytes;
        f.viewer->showPhoto(0);
        PhotoViewer &v = *f.viewer;
        QCOMPARE(v.imageStack->currentWidget(), v.lblUnreadable);
        QCOMPARE(v.lblUnreadable->text(), note);
        QVERIFY(!v.btnActualSize->isEnabled());
        QVERIFY(v.edtCaption->isEnabled()); // its caption can still be mended
        v.btnNext->click();
        QCOMPARE(v.imageStack->currentWidget(), v.scrPhoto);
        QCOMPARE(f.shown(), QSize(400, 200));
    }
};

QTEST_MAIN(TestPhotoViewer)
#include "tst_photoviewer.moc"
