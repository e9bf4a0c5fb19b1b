/*
 * Tests the photo page of report windows opened on database files: adding photos, reordering,
 * removing, captions, member links, storing and lazy reading. makeDatabase() builds a fresh file
 * with numbered reports, and image() writes generated pictures into the temporary folder. drop()
 * feeds file URLs to the list as drag events and waits for addingFinished. storedCaptions() reads
 * ReportPhoto through its own connection to check what Save wrote, independent of the page's
 * in-memory list. exportedPages() counts the pages of an exported PDF with pdfinfo, and init()
 * resets process state and fixes the clock for each slot.
 */
#include "FixedClock.h"
#include "Grading2016Panel.h"
#include "GuiDriver.h"
#include "MainWindow.h"
#include "PageSettings.h"
#include "PhotoPage.h"
#include "PhotoViewer.h"
#include "ProcessState.h"
#include "ReportControls.h"
#include "ReportDatabase.h"
#include "ReportWindow.h"
#include "SamplePhotos.h"
#include "ScriptedPrompter.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

namespace {

// Keeps the list's order, so comparisons check order as well as content.
QStringList captionsOf(const reportphotos::Photos &photos)
{
    QStringList out;
    for (const reportphotos::Photo &p : photos)
        out << p.caption;
    return out;
}

// Returns one report's captions in Position order as stored. A report with no rows gives an empty
// list.
QStringList storedCaptions(const QString &path, qint64 reportRow)
{
    QStringList out;
    {
        QSqlDatabase db = reportdb::open(path, QStringLiteral("probe"));
        QSqlQuery q(db);
        q.prepare(QStringLiteral("select Caption from ReportPhoto where ReportRow = ? "
                                 "order by Position"));
        q.addBindValue(reportRow);
        q.exec();
        while (q.next())
            out << q.value(0).toString();
    }
    reportdb::close(QStringLiteral("probe"));
    return out;
}

} // namespace

// The page of site photos in a report window on a file: adding by the dialog and by dropping
// files, reordering and removing by keyboard, storing with the report, reading only when shown.
class TestPhotoPage : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<FixedClock> m_clock;

    // The picture is solid with a yellow block covering half the width and a third of the height
    // at the top left. For example, 800x600 gets a 400x200 block. The format argument decides the
    // encoding and defaults to JPG.
    QString image(const QString &name, const QSize &size, const char *format = "JPG")
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QPainter(&image).fillRect(0, 0, size.width() / 2, size.height() / 3, Qt::yellow);
        const QString path = m_dir.filePath(name);
        image.save(path, format);
        return path;
    }

    QString makeDatabase(const QString &name, int reports)
    {
        const QString path = m_dir.filePath(name);
        // Any earlier file of that name is removed, so reportdb::create starts fresh.
        QFile::remove(path);
        reportdb::create(path);
        {
            QSqlDatabase db = reportdb::open(path, QStringLiteral("fixture"));
            QSqlQuery q(db);
            // Reports get FileNo R1 to Rn with matching addresses; reports = 2 gives R1 and R2.
            for (int i = 1; i <= reports; ++i)
                q.exec(QStringLiteral("insert into ProjectTab (FileNo, Address) values "
                                      "('R%1', '地址%1')")
                           .arg(i));
        }
        reportdb::close(QStringLiteral("fixture"));
        return path;
    }

    // Assumes the window's controls have a photo page.
    static PhotoPage &page(ReportWindow *child) { return *child->controls().photoPage; }

    int exportedPages(MainWindow &form, ScriptedPrompter &p, const QString &file)
    {
        // The file name is queued before triggering, as the answer to the export's file dialog.
        p.fileAnswers.enqueue(file);
        if (!gui::trigger(&form, "Actn_FileExportPdf")) return -1;
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {file});
        info.waitForFinished();
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                                              .match(QString::fromUtf8(info.readAll()));
        // Returns -1 when the action cannot be triggered or no "Pages:" line is found, for example
        // if pdfinfo is not installed.
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }

    // Adds the files as a drop from a file manager does, and waits until they are read.
    static void drop(ReportWindow *child, const QStringList &paths)
    {
        // The spy watches the page's addingFinished, which signals that the dropped files have
        // been read.
        QSignalSpy done(&page(child), &PhotoPage::addingFinished);
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString &p : paths)
            urls << QUrl::fromLocalFile(p);
        mime.setUrls(urls);
        QWidget *viewport = page(child).lstPhotos->viewport();
        const QPointF at(10, 10);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        // A rejected enter means the list does not take file URLs, and the test stops before the
        // drop.
        QVERIFY(enter.isAccepted());
        QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &dropped);
        // Waits up to 20 seconds, so callers can look at photos() right after drop() returns.
        QVERIFY(done.wait(20000));
    }

private slots:
    void init()
    {
        resetProcessState();
        // The clock lives until cleanup(), so every slot sees the same fixed time.
        m_clock = std::make_unique<FixedClock>(QDateTime(QDate(2026, 5, 7), QTime(8, 0)));
    }
    void cleanup() { m_clock.reset(); }

    void photosAreAddedReorderedAndStoredWithTheReport()
    {
        ScriptedPrompter p;
        const QString path = makeDatabase(QStringLiteral("a.had"), 2);
        const QString damaged = m_dir.filePath(QStringLiteral("坏图.jpg"));
        {
            QFile f(damaged);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // A file with a picture's name whose bytes cannot be read as a picture.
            f.write("\xff\xd8\xff\xe0 not a photo");
        }
        {
            // The inner block destroys this first window before the stored rows are read and the
            // file is reopened.
            MainWindow form(m_dir.path());
            ReportWindow *child = form.OpenDatabaseWindow(path);
            QVERIFY(gui::trigger(&form, "actnView3"));
            QCOMPARE(child->currentPage(), 3);
            QVERIFY(page(child).photos().isEmpty());

            // The dialog: two photos and a damaged file; the good ones go in, in order.
            p.fileAnswers << QStringList{image(QStringLiteral("东墙裂缝.jpg"), {800, 600}), damaged,
                                         image(QStringLiteral("屋架.png"), {300, 500}, "PNG")}
                                 .join(QLatin1Char('\n'));
            QSignalSpy done(&page(child), &PhotoPage::addingFinished);
            page(child).btnAddPhotos->click();
            QVERIFY(done.wait(20000));
            QCOMPARE(captionsOf(page(child).photos()),
                     (QStringList{QStringLiteral("东墙裂缝"), QStringLiteral("屋架")}));
            QCOMPARE(p.messageTexts().size(), 1);
            QVERIFY2(p.messageTexts().constFirst().contains(QStringLiteral("坏图.jpg")),
                     qPrintable(p.messageTexts().constFirst()));
            QVERIFY(child->isModified());

            drop(child, {image(QStringLiteral("基础.jpg"), {640, 480})});
            QCOMPARE(page(child).photos().size(), 3);
            // Keyboard: the last photo moves to the front, the second one is removed.
            page(child).lstPhotos->setFocus();
            // From row 2, two Ctrl+Up presses take 基础 to the front: [东墙裂缝, 屋架, 基础] becomes [东墙裂缝,
            // 基础, 屋架], then [基础, 东墙裂缝, 屋架].
            page(child).setCurrentRow(2);
            QTest::keyClick(page(child).lstPhotos, Qt::Key_Up, Qt::ControlModifier);
            QTest::keyClick(page(child).lstPhotos, Qt::Key_Up, Qt::ControlModifier);
            QCOMPARE(captionsOf(page(child).photos()),
                     (QStringList{QStringLiteral("基础"), QStringLiteral("东墙裂缝"),
                                  QStringLiteral("屋架")}));
            page(child).setCurrentRow(1);
            // The Yes is queued before Delete because removal asks for confirmation, and the
            // question names the photo.
            p.answers << Prompter::Yes;
            QTest::keyClick(page(child).lstPhotos, Qt::Key_Delete);
            QVERIFY(p.messageTexts().constLast().contains(QStringLiteral("东墙裂缝")));
            QVERIFY(gui::trigger(&form, "Actn_FileSave"));
            QVERIFY(!child->isModified());
            // Stored, they have their identities and no bytes held any more.
            for (const reportphotos::Photo &photo : page(child).photos()) {
                QVERIFY(photo.id >= 0);
                QVERIFY(photo.image.isEmpty());
            }
        }
        // Report 1 keeps the two photos left in their new order; report 2 has none.
        QCOMPARE(storedCaptions(path, 1),
                 (QStringList{QStringLiteral("基础"), QStringLiteral("屋架")}));
        QVERIFY(storedCaptions(path, 2).isEmpty());

        // Reopened: the photos are there in their order, read only once their page shows.
        MainWindow form(m_dir.path());
        ReportWindow *child = form.OpenDatabaseWindow(path);
        // Opening reads no photos; they appear only after actnView3 shows page 3.
        QVERIFY(page(child).photos().isEmpty());
        QVERIFY(gui::trigger(&form, "actnView3"));
        QCOMPARE(captionsOf(page(child).photos()),
                 (QStringList{QStringLiteral("基础"), QStringLiteral("屋架")}));
        QVERIFY(!child->isModified());
    }

    // A report with twenty phone photos, as an appraiser brings them back (one of them
    // damaged), goes to PDF with its appendix at two photos a page, in a file under 10 MB.
    void twentyPhotosGoToPdf()
    {
        ScriptedPrompter p;
        const QString path = makeDatabase(QStringLiteral("d.had"), 1);
        MainWindow form(m_dir.path());
        ReportWindow *child = form.OpenDatabaseWindow(path);
        // A first export with no photos gives the baseline page count.
        const int plain = exportedPages(form, p, m_dir.filePath(QStringLiteral("无照片.pdf")));
        QVERIFY(plain >= 2);
        QStringList files;
        for (int i = 1; i <= 20; ++i) {
            // Names are zero-padded to two digits, 现场01 to 现场20, so the seventh is 现场07.
            files << m_dir.filePath(QStringLiteral("现场%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
            QFile f(files.constLast());
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The seventh file is unreadable, so 19 of the 20 are added.
            f.write(i == 7 ? QByteArray("\xff\xd8 damaged")
                           : samplePhotoJpeg(QSize(2560, 1920), quint32(i)));
        }
        QVERIFY(gui::trigger(&form, "actnView3"));
        drop(child, files);
        QCOMPARE(page(child).photos().size(), 19);
        QVERIFY(p.messageTexts().constLast().contains(QStringLiteral("现场07.jpg")));
        QVERIFY(gui::trigger(&form, "Actn_FileSave"));
        const QString pdf = m_dir.filePath(QStringLiteral("有照片.pdf"));
        // 19 photos at two a page fill 9 pages plus one with a single photo, which makes 10 extra
        // pages.
        QCOMPARE(exportedPages(form, p, pdf), plain + 10);
        // 10 * 1024 * 1024 is 10485760 bytes.
        QVERIFY2(QFileInfo(pdf).size() < 10 * 1024 * 1024,
                 qPrintable(QString::number(QFileInfo(pdf).size())));
    }

    void movesReadNoPhotosAndPrintingTakesThem()
    {
        ScriptedPrompter p;
        const QString path = makeDatabase(QStringLiteral("b.had"), 2);
        MainWindow form(m_dir.path());
        ReportWindow *child = form.OpenDatabaseWindow(path);
        QVERIFY(gui::trigger(&form, "actnView3"));
        drop(child, {image(QStringLiteral("一.jpg"), {400, 300}),
                     image(QStringLiteral("二.jpg"), {300, 400})});
        QVERIFY(gui::trigger(&form, "Actn_FileSave"));

        QVERIFY(gui::trigger(&form, "actnView0"));
        QVERIFY(gui::trigger(&form, "Actn_RecordNext"));
        QVERIFY(gui::trigger(&form, "Actn_RecordPrior"));
        QVERIFY(page(child).photos().isEmpty()); // not read on a move
        // Printing needs them: their captions and bytes, in order, without the page shown.
        const ReportEntries entries = child->reportEntries();
        QCOMPARE(entries.photos.size(), 2);
        QCOMPARE(entries.photos.at(1).caption, QStringLiteral("二"));
        // 二 was made 300x400, so its bytes must still decode to that size.
        QCOMPARE(QImage::fromData(entries.photos.at(1).image).size(), QSize(300, 400));
        QVERIFY(!child->isModified());
        // Another report has none; back on the page, the first report's two are there.
        QVERIFY(gui::trigger(&form, "Actn_RecordNext"));
        // Report 2 has no rows, so its entries have no photos.
        QVERIFY(child->reportEntries().photos.isEmpty());
        QVERIFY(gui::trigger(&form, "Actn_RecordPrior"));
        QVERIFY(gui::trigger(&form, "actnView3"));
        QCOMPARE(page(child).photos().size(), 2);
    }

    // A thumbnail that cannot be read (its row deleted, its bytes damaged, its table unreadable
    // behind the window's back) shows a grey square whose tooltip says why, and the page says
    // it once; a later paint reads it again and shows it once it can be read.
    void anUnreadableThumbnailSaysWhy_data()
    {
        // Each row gives the SQL that damages the file, the SQL that undoes it, and text the
        // reason must contain.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("repair");
        QTest::addColumn<QString>("reason");
        // Rows are copied into Kept and then deleted; the repair copies them back.
        QTest::newRow("row deleted")
            << "create table Kept as select * from ReportPhoto; delete from ReportPhoto"
            << "insert into ReportPhoto select * from Kept"
            << "数据库中已没有这张照片";
        QTest::newRow("bytes damaged")
            << "create table Kept as select * from ReportPhoto; "
               "update ReportPhoto set Thumbnail = x'ffd8ffe000'"
            << "update ReportPhoto set Thumbnail = "
               "(select Thumbnail from Kept where Kept.PhotoId = ReportPhoto.PhotoId)"
            << "缩略图已损坏";
        // Renaming the column makes the thumbnail query fail until it is renamed back.
        QTest::newRow("table unreadable")
            << "alter table ReportPhoto rename column Thumbnail to Kept"
            << "alter table ReportPhoto rename column Kept to Thumbnail"
            << "读取现场照片";
    }
    void anUnreadableThumbnailSaysWhy()
    {
        QFETCH(QString, damage);
        QFETCH(QString, repair);
        QFETCH(QString, reason);
        ScriptedPrompter p;
        const QString path = makeDatabase(QStringLiteral("thumb.had"), 1);
        MainWindow form(m_dir.path());
        ReportWindow *child = form.OpenDatabaseWindow(path);
        QVERIFY(gui::trigger(&form, "actnView3"));
        drop(child, {image(QStringLiteral("甲.jpg"), {400, 300}),
                     image(QStringLiteral("乙.jpg"), {300, 400})});
        QVERIFY(gui::trigger(&form, "Actn_FileSave"));
        // Runs SQL through a separate connection named "behind", splitting on "; ", so each data
        // row must use exactly that separator. The inner block ends the handles before
        // removeDatabase.
        const auto behindTheBack = [&](const QString &statements) {
            {
                QSqlDatabase db =
                    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("behind"));
                db.setDatabaseName(path);
                QVERIFY(db.open());
                QSqlQuery q(db);
                for (const QString &sql : statements.split(QStringLiteral("; ")))
                    QVERIFY2(q.exec(sql), qPrintable(sql));
            }
            QSqlDatabase::removeDatabase(QStringLiteral("behind"));
        };
        behindTheBack(damage);

        QAbstractItemModel *model = page(child).lstPhotos->model();
        // Connected by signature because the signal belongs to the concrete model, not to
        // QAbstractItemModel.
        QSignalSpy told(model, SIGNAL(thumbnailUnreadable(QString)));
        const QModelIndex first = model->index(0, 0);
        // Samples pixel (80, 80) of the decoration as the thumbnail's centre.
        const auto centre = [&] {
            return first.data(Qt::DecorationRole).value<QPixmap>().toImage().pixelColor(80, 80);
        };
        for (int paint = 0; paint < 3; ++paint) // every paint reads again; told once
            QCOMPARE(centre(), QColor(Qt::lightGray));
        // Three paints must give exactly one signal.
        QCOMPARE(told.size(), 1);
        const QString label = page(child).lblPhotoStatus->text();
        QVERIFY2(label.startsWith(QStringLiteral("缩略图无法读取：")) && label.contains(reason),
                 qPrintable(label));
        const QString tip = first.data(Qt::ToolTipRole).toString();
        QVERIFY2(tip.startsWith(QStringLiteral("1. 甲")) &&
                     tip.contains(QStringLiteral("\n缩略图无法读取：")) && tip.contains(reason),
                 qPrintable(tip));
        QVERIFY(p.messageTexts().isEmpty()); // no dialog, not one per paint
        QVERIFY(!child->isModified());

        // After the repair, the next read shows the real thumbnail, the tooltip matches the
        // display text, and the status gives the count.
        behindTheBack(repair);
        QVERIFY(centre() != QColor(Qt::lightGray));
        QCOMPARE(first.data(Qt::ToolTipRole).toString(), first.data(Qt::DisplayRole).toString());
        QCOMPARE(page(child).lblPhotoStatus->text(), QStringLiteral("共 2 张照片"));
    }

    // A photo dragged within the list and dropped on another photo's place takes that place;
    // Save stores the new order.
    void aPhotoDraggedWithinTheListMoves()
    {
        ScriptedPrompter p;
        const QString path = makeDatabase(QStringLiteral("drag.had"), 1);
        MainWindow form(m_dir.path());
        // Shown and exposed so the list lays out its items and visualRect() gives a real position.
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        ReportWindow *child = form.OpenDatabaseWindow(path);
        QVERIFY(gui::trigger(&form, "actnView3"));
        drop(child, {image(QStringLiteral("一.jpg"), {400, 300}),
                     image(QStringLiteral("二.jpg"), {400, 300}),
                     image(QStringLiteral("三.jpg"), {400, 300})});
        QVERIFY(gui::trigger(&form, "Actn_FileSave"));
        QListView *view = page(child).lstPhotos;
        QAbstractItemModel *model = view->model();
        // What the list's own drag carries, dropped on the third photo.
        std::unique_ptr<QMimeData> mime(model->mimeData({model->index(0, 0)}));
        QVERIFY(mime);
        const QPoint at = view->visualRect(model->index(2, 0)).center();
        // The drop point must fall inside the viewport, or no item would be the target.
        QVERIFY(view->viewport()->rect().contains(at));
        QDragEnterEvent enter(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDragMoveEvent move(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
        QVERIFY(move.isAccepted());
        QDropEvent dropped(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &dropped);
        QVERIFY(dropped.isAccepted());
        // Dropping 一 from row 0 onto row 2 turns [一, 二, 三] into [二, 三, 一], and the current row
        // follows it to 2.
        QCOMPARE(captionsOf(page(child).photos()),
                 (QStringList{QStringLiteral("二"), QStringLiteral("三"), QStringLiteral("一")}));
        QCOMPARE(page(child).currentRow(), 2);
        QVERIFY(child->isModified());
        QVERIFY(gui::trigger(&form, "Actn_FileSave"));
        QCOMPARE(storedCaptions(path, 1),
                 (QStringList{QStringLiteral("二"), QStringLiteral("三"), QStringLiteral("一")}));

        // Another list's drag is no move of this one.
        PhotoListModel other;
        other.setPhotos(page(child).photos());
        std::unique_ptr<QMimeData> foreign(other.mimeData({other.index(0, 0)}));
        QDragEnterEvent refused(at, Qt::MoveAction, foreign.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &refused);
        QVERIFY(!refused.isAccepted());
    }

    // The appendix's photos a page: what page setup wrote last, in this window or another.
    void photosPerPageFollowPageSetup()
    {
        ScriptedPrompter p;
        MainWindow form(m_dir.path());
        ReportWindow *child = form.OpenDatabaseWindow(makeDatabase(QStringLiteral("per.had"), 1));
        ReportWindow *other = form.OpenDatabaseWindow(makeDatabase(QStringLiteral("per2.had"), 1));
        QCOMPARE(child->reportEntries().photosPerPage, 2);
        QCOMPARE(other->reportEntries().photosPerPage, 2);
        // The value is shared, so both open windows see 4 at once.
        SavePhotosPerPage(4); // as page setup's OK does
        QCOMPARE(child->reportEntries().photosPerPage, 4);
        QCOMPARE(other->reportEntries().photosPerPage, 4);
        // Writing the loaded defaults back with 2 changes the value again for open windows.
        SavePageDefaults(LoadPageDefaults(), 2);
        QCOMPARE(child->reportEntries().photosPerPage, 2);
    }

    // A caption typed in the viewer without Enter, and the window moved to the next report by
    // its command: the caption is stored with its own report, never lost, never on the next.
    void aCaptionBeingTypedStaysWithItsReportOnAMove()
    {
        ScriptedPrompter p;
        const QString path = makeDatabase(QStringLiteral("move.had"), 2);
        MainWindow form(m_dir.path());
        ReportWindow *child = form.OpenDatabaseWindow(path);
        QVERIFY(gui::trigger(&form, "actnView3"));
        drop(child, {image(QStringLiteral("山墙.jpg"), {400, 300})});
        QVERIFY(gui::trigger(&form, "Actn_FileSave"));
        page(child).lstPhotos->setFocus();
        page(child).setCurrentRow(0);
        QTest::keyClick(page(child).lstPhotos, Qt::Key_Return);
        auto *viewer = child->findChild<PhotoViewer *>();
        QVERIFY(viewer && viewer->isVisible());
        viewer->edtCaption->setFocus();
        viewer->edtCaption->selectAll();
        // One typed key marks the window modified before the caption is committed.
        QTest::keyClick(viewer->edtCaption, Qt::Key_A); // typed: an edit at once
        QVERIFY(child->isModified());
        viewer->edtCaption->selectAll();
        // insert() replaces the selection with no further key press. The move that follows must
        // store this text with report 1.
        viewer->edtCaption->insert(QStringLiteral("东山墙裂缝"));
        QVERIFY(gui::trigger(&form, "Actn_RecordNext"));
        QCOMPARE(child->controls().labedtFileNo->text(), QStringLiteral("R2"));
        QCOMPARE(p.messageTexts(), QStringList());
        QCOMPARE(storedCaptions(path, 1), QStringList{QStringLiteral("东山墙裂缝")});
        QVERIFY(storedCaptions(path, 2).isEmpty());
        // After the move, report 2's page holds nothing and nothing from report 1 is carried over.
        QVERIFY(page(child).photos().isEmpty());
        QVERIFY(gui::trigger(&form, "Actn_RecordPrior"));
        QCOMPARE(captionsOf(page(child).photos()), QStringList{QStringLiteral("东山墙裂缝")});
        QVERIFY(!child->isModified());

        // Saved with the viewer open and the caption still being typed: stored too.
        page(child).setCurrentRow(0);
        QTest::keyClick(page(child).lstPhotos, Qt::Key_Return);
        QVERIFY(viewer->isVisible());
        viewer->edtCaption->setFocus();
        QTest::keyClick(viewer->edtCaption, Qt::Key_End);
        QTest::keyClicks(viewer->edtCaption, QStringLiteral("2"));
        QVERIFY(gui::trigger(&form, "Actn_FileSave"));
        QVERIFY(!child->isModified());
        QCOMPARE(storedCaptions(path, 1), QStringList{QStringLiteral("东山墙裂缝2")});
    }

    // The viewer opened by Enter names the photo and links it to a dangerous member; the member
    // list counts it and the stored photo keeps both.
    void theViewerNamesAndLinksAPhoto()
    {
        ScriptedPrompter p;
        const QString path = makeDatabase(QStringLiteral("c.had"), 1);
        MainWindow form(m_dir.path());
        ReportWindow *child = form.OpenDatabaseWindow(path);
        // Two storeys, with 10 walls counted on layer 2 and one listed wall at C-4, gives the
        // viewer's member box one entry after （不关联）.
        grading2016::Assessment a;
        a.storeys = 2;
        a.totals[2][grading2016::Wall] = 10;
        grading2016::ListedMember m;
        m.layer = 2;
        m.kind = grading2016::Wall;
        m.position = QStringLiteral("C-4");
        a.members << m;
        child->controls().grading2016->setAssessment(a);
        QVERIFY(gui::trigger(&form, "actnView3"));
        drop(child, {image(QStringLiteral("墙.jpg"), {400, 300})});
        page(child).lstPhotos->setFocus();
        page(child).setCurrentRow(0);
        QTest::keyClick(page(child).lstPhotos, Qt::Key_Return);
        auto *viewer = child->findChild<PhotoViewer *>();
        QVERIFY(viewer && viewer->isVisible());
        QTest::keyClick(viewer->cbbMember, Qt::Key_Down); // from （不关联） to the member
        viewer->edtCaption->selectAll();
        viewer->edtCaption->insert(QStringLiteral("二层C-4墙裂缝"));
        // Return commits the caption.
        QTest::keyClick(viewer->edtCaption, Qt::Key_Return);
        // One press of the rotate button turns the photo once, which is stored as quarterTurns 1.
        QTest::keyClick(viewer->btnRotate, Qt::Key_Space);

        QTableWidget *members = child->controls().grading2016->tblDangerMembers;
        // The member table's last column counts the photos linked to the member: 1 here.
        QCOMPARE(members->item(0, members->columnCount() - 1)->text(), QStringLiteral("1"));
        const QString line = page(child).lstPhotos->model()->index(0, 0).data().toString();
        QVERIFY2(line.contains(QStringLiteral("二层C-4墙裂缝")) &&
                     line.contains(QStringLiteral("第2层 · 墙体 · C-4")),
                 qPrintable(line));
        QVERIFY(gui::trigger(&form, "Actn_FileSave"));
        const reportphotos::Photo stored = page(child).photos().constFirst();
        QCOMPARE(stored.caption, QStringLiteral("二层C-4墙裂缝"));
        QCOMPARE(stored.member, grading2016::memberKey(m));
        QCOMPARE(stored.quarterTurns, 1);
        QCOMPARE(storedCaptions(path, 1), QStringList{QStringLiteral("二层C-4墙裂缝")});
    }
};

QTEST_MAIN(TestPhotoPage)
#include "tst_photopage.moc"
