/*
 * Tests the photo appendix of a printed report by building ReportEntries with photos, laying them
 * out with reportPages and drawing each page onto a RecordingCanvas. The tests then inspect the
 * recorded text, image and line ops. Each test function runs in a fresh temporary application
 * directory with process state reset and a new ScriptedPrompter, and most of them finish by
 * checking that the prompter was never called. Page files written by WritePageFiles are drawn back
 * with DrawPageFile and compared op by op with the pages drawn from memory.
 */
#include "AppState.h"
#include "Assessment2016.h"
#include "DrawSetup.h"
#include "ExampleHouses.h"
#include "Fonts.h"
#include "GradingSheetOf.h"
#include "PageFiles.h"
#include "PageSettings.h"
#include "PainterCanvas.h"
#include "PhotoAppendix.h"
#include "ProcessState.h"
#include "RecordingCanvas.h"
#include "ReportPhotos.h"
#include "SamplePhotos.h"
#include "SampleReport.h"
#include "ScriptedPrompter.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

using Op = RecordingCanvas::Op;
using OpKind = RecordingCanvas::Kind;

namespace {

// Builds a PrintedPhoto from its caption, image bytes and quarter turns, with no turn by default.
PrintedPhoto photo(const QString &caption, const QByteArray &image, int turns = 0)
{
    PrintedPhoto p;
    p.caption = caption;
    p.image = image;
    p.quarterTurns = turns;
    return p;
}

const QByteArray &smallJpeg()
{
    // Held in a function-local static, so the 64×48 sample JPEG is encoded once and the reference
    // stays valid for every test that shares it.
    static const QByteArray bytes = samplePhotoJpeg(QSize(64, 48), 1);
    return bytes;
}

// Captions are numbered from 1, so pagesInOrder can expect the printed line for photo i to carry
// caption i; with `sheet`, the grading sheet is evaluated from the example D report.
ReportEntries entriesWithPhotos(int count, int perPage, bool sheet)
{
    ReportEntries e = sampleReportEntries();
    if (sheet) {
        const grading2016::Assessment a = exampleDReport();
        e.gradingSheet = gradingSheetOf(a, grading2016::evaluate(a, QString()));
    }
    for (int i = 0; i < count; ++i)
        e.photos << photo(QStringLiteral("照片说明%1").arg(i + 1), smallJpeg());
    e.photosPerPage = perPage;
    return e;
}

QStringList textsOf(const QList<Op> &ops)
{
    QStringList out;
    for (const Op &op : ops)
        if (op.kind == OpKind::Text || op.kind == OpKind::ClippedText) out << op.text;
    return out;
}

QList<Op> opsOf(const QList<Op> &ops, OpKind kind)
{
    QList<Op> out;
    for (const Op &op : ops)
        if (op.kind == kind) out << op;
    return out;
}

// A page as the printer draws it at `dpi`.
QList<Op> drawn(const PageContent &page, const ReportEntries &e, int dpi = 600,
                Canvas *metrics = nullptr, bool preview = false)
{
    // Default page settings give the page size and margins, and the same dpi is used on both axes.
    const PageSettings ps;
    RecordingCanvas canvas;
    // A real canvas can be passed as `metrics` to measure text, as longCaptionStaysInItsCell does
    // with a 600 dpi PainterCanvas.
    canvas.metrics = metrics;
    DrawPageContent(canvas, preview, ps.PageWidth, ps.PageHeight, ps.LeftMargin, ps.TopMargin,
                    ps.RightMargin, ps.FooterMargin, dpi, dpi, page, ps, e);
    return canvas.ops;
}

// Ops are compared field by field, but images only by their size, so a page drawn from its file
// matches memory as long as the decoded images have the same dimensions.
bool sameOps(const QList<Op> &a, const QList<Op> &b)
{
    if (a.size() != b.size()) return false;
    for (int i = 0; i < a.size(); ++i) {
        const Op &x = a.at(i);
        const Op &y = b.at(i);
        if (x.kind != y.kind || x.from != y.from || x.to != y.to || x.text != y.text ||
            x.font != y.font || x.penWidth != y.penWidth || x.rect != y.rect ||
            x.image.size() != y.image.size())
            return false;
    }
    return true;
}

} // namespace

class TestPhotoPages : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScriptedPrompter> m_prompter;

private slots:
    // Fonts are substituted once before all test functions, so text widths are the same in every
    // row.
    void initTestCase() { installFontSubstitutions(); }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // Each row gets a fresh directory, so page files from an earlier row cannot be there; the
        // check that no file exists past the last page relies on this.
        resetProcessState();
        appState().appDir = m_dir->path();
        m_prompter = std::make_unique<ScriptedPrompter>();
    }

    void cleanup()
    {
        // The prompter is dropped before the directory it may refer to.
        m_prompter.reset();
        m_dir.reset();
    }

    // The appendix follows the form and the sheet, as many pages as the photos need; every page
    // after the form is numbered out of all; photos print once each, in order; the page files
    // draw what memory does; a report without photos prints its pages as before.
    void pagesInOrder_data()
    {
        QTest::addColumn<int>("photos");
        QTest::addColumn<int>("perPage");
        QTest::addColumn<bool>("sheet");
        for (const bool sheet : {false, true})
            for (const int per : {2, 4})
                for (const int n : {0, 1, 2, 3, 5})
                    QTest::addRow("%d photos, %d a page%s", n, per, sheet ? ", sheet" : "")
                        << n << per << sheet;
        QTest::newRow("3 a page counts as 2") << 3 << 3 << false;
    }
    void pagesInOrder()
    {
        QFETCH(int, photos);
        QFETCH(int, perPage);
        QFETCH(bool, sheet);
        const PageSettings ps;
        const ReportEntries e = entriesWithPhotos(photos, perPage, sheet);
        // Any count other than 4 is laid out as 2 a page; the "3 a page" row therefore expects
        // pages of 2.
        const int per = perPage == 4 ? 4 : 2;
        // Ceiling division gives the photo pages: for example, 5 photos at 2 a page give 3 pages,
        // and 0 photos give none.
        const int photoPages = (photos + per - 1) / per;
        // Cover and form are always there, then the optional sheet, then the photo pages; for
        // example, 5 photos at 2 a page with a sheet give 2 + 1 + 3 = 6 pages.
        const int count = 2 + (sheet ? 1 : 0) + photoPages;
        const QList<PageContent> pages = reportPages(e, ps);
        QCOMPARE(pages.size(), count);
        QCOMPARE(WritePageFiles(e, ps), count);
        // The file past the last page must not exist, so WritePageFiles wrote exactly as many
        // files as it reported.
        QVERIFY(!QFile::exists(pageFilePath(count + 1)));
        QList<int> kinds{CoverPageKind, FormPageKind};
        if (sheet) kinds << GradingPageKind;
        for (int i = 0; i < photoPages; ++i)
            kinds << PhotoPageKind;
        QList<int> got;
        for (const PageContent &p : pages)
            got << p.kind;
        QCOMPARE(got, kinds);

        // The same report without photos serves as the baseline for the cover and the form.
        const ReportEntries without = entriesWithPhotos(0, 2, sheet);
        QStringList numbers;
        // Pages are numbered from 1, but `pages` is indexed from 0.
        for (int n = 1; n <= count; ++n) {
            const QList<Op> ops = drawn(pages.at(n - 1), e);
            const QStringList texts = textsOf(ops);
            // Only pages after the form carry the "page n of count" line.
            if (n >= 3)
                QVERIFY2(texts.contains(QStringLiteral("第 %1 页 共 %2 页").arg(n).arg(count)),
                         qPrintable(texts.join(QLatin1Char('|'))));
            if (n <= 2) // the sheet's page line counts the photos' pages too
                QVERIFY(sameOps(ops, drawn(reportPages(without, ps).at(n - 1), without)));
            if (pages.at(n - 1).kind != PhotoPageKind) continue;
            // The heading appears only on the first photo page; with 6 pages of which 3 are photo
            // pages, that is page 4.
            QCOMPARE(texts.contains(QStringLiteral("附：现场照片")), n == count - photoPages + 1);
            QCOMPARE(int(opsOf(ops, OpKind::Image).size()),
                     n < count ? per : photos - (photoPages - 1) * per);
            for (const QString &t : texts)
                if (t.startsWith(QStringLiteral("照片"))) numbers << t;
            RecordingCanvas fromFile;
            // The file is drawn at 600 dpi, the same as `drawn` uses by default, so both op lists
            // are comparable.
            DrawPageFile(fromFile, false, ps.PageWidth, ps.PageHeight, ps.LeftMargin, ps.TopMargin,
                         ps.RightMargin, ps.FooterMargin, 600, 600, pageFilePath(n), ps, e);
            QVERIFY(sameOps(fromFile.ops, ops));
        }
        QCOMPARE(numbers.size(), photos);
        for (int i = 0; i < photos; ++i)
            QCOMPARE(numbers.at(i), QStringLiteral("照片%1  照片说明%1").arg(i + 1));
        QVERIFY(m_prompter->calls.isEmpty());
    }

    // What a cell shows: the image turned by its quarter turns, and under it the number and
    // caption, the member (only when linked) and the date (only when known), as the helper
    // makes them of the report's photos.
    void cellShowsThePhotoTurned()
    {
        // A wide 160×80 sample lets the quarter turn show in the image size.
        const QByteArray wide = samplePhotoJpeg(QSize(160, 80), 7);
        reportphotos::Photo linked;
        linked.id = 11;
        linked.caption = QStringLiteral("东墙裂缝");
        grading2016::ListedMember member;
        member.layer = 2;
        member.kind = grading2016::Wall;
        member.position = QStringLiteral("C-4");
        linked.member = grading2016::memberKey(member);
        linked.takenAt = QDateTime(QDate(2026, 5, 3), QTime(9, 30));
        linked.quarterTurns = 1;
        reportphotos::Photo added; // being added: carries its bytes
        added.caption = QStringLiteral("屋面\n渗水");
        added.image = wide;
        QList<qint64> asked;
        ReportEntries e = sampleReportEntries();
        // The callback is asked only for photos without bytes; the linked photo (id 11) has none,
        // while the added one carries its own, so only 11 is recorded.
        e.photos = printedPhotos({linked, added}, [&](const reportphotos::Photo &p) {
            asked << p.id;
            return wide;
        });
        QCOMPARE(asked, QList<qint64>{11});

        // Without a grading sheet, index 2 is the first page after cover and form, the photo page.
        const QList<Op> ops = drawn(reportPages(e, PageSettings()).at(2), e);
        const QStringList texts = textsOf(ops);
        for (const QString &t :
             {QStringLiteral("附：现场照片"), QStringLiteral("照片1  东墙裂缝"),
              QStringLiteral("构件：第2层 · 墙体 · C-4"), QStringLiteral("拍摄日期：2026年5月3日"),
              QStringLiteral("照片2  屋面 渗水"), QStringLiteral("第 3 页 共 3 页")})
            QVERIFY2(texts.contains(t),
                     qPrintable(t + QLatin1Char('\n') + texts.join(QLatin1Char('|'))));
        // Only the linked photo has a member and a date, so each of these lines appears exactly
        // once.
        QCOMPARE(int(texts.filter(QStringLiteral("构件：")).size()), 1);
        QCOMPARE(int(texts.filter(QStringLiteral("拍摄日期：")).size()), 1);

        const QList<Op> images = opsOf(ops, OpKind::Image);
        QCOMPARE(int(images.size()), 2);
        // Turned a quarter clockwise: upright, its red top-left corner now at the top right.
        const QImage &turned = images.at(0).image;
        // A quarter turn swaps the 160×80 source to 80×160.
        QCOMPARE(turned.size(), QSize(80, 160));
        // The sample point lies 5 pixels in from the right edge and 4 down.
        const QColor corner = turned.pixelColor(80 - 5, 4);
        QVERIFY2(corner.red() > 180 && corner.green() < 90, qPrintable(corner.name()));
        QCOMPARE(images.at(1).image.size(), QSize(160, 80));
        // Aspect kept, within the cell, above its own texts.
        for (const Op &image : images) {
            QVERIFY(std::abs(double(image.rect.width()) / image.rect.height() -
                             double(image.image.width()) / image.image.height()) < 0.01);
            // The image must lie between 15 mm and 195 mm at 600 dpi, rounded up, with one dot of
            // slack on each side.
            QVERIFY(image.rect.left() >= RoundUp(600 * 15 * MMToInch) - 1);
            QVERIFY(image.rect.right() <= RoundUp(600 * 195 * MMToInch) + 1);
        }
        QVERIFY(m_prompter->calls.isEmpty());
    }

    // Images are drawn at no more than 300 dpi at their printed size on a finer printer, at the
    // target's own resolution on a coarser one and in the preview.
    void imagesAtMost300Dpi_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<bool>("preview");
        QTest::newRow("PDF, 1200 dpi") << 1200 << false;
        QTest::newRow("printer, 600 dpi") << 600 << false;
        QTest::newRow("printer, 300 dpi") << 300 << false;
        QTest::newRow("preview, 96 dpi") << 96 << true;
    }
    void imagesAtMost300Dpi()
    {
        QFETCH(int, dpi);
        QFETCH(bool, preview);
        ReportEntries e = sampleReportEntries();
        e.photos << photo(QStringLiteral("大图"), samplePhotoJpeg(QSize(2560, 1920), 3));
        e.photos << photo(QStringLiteral("大图转"), samplePhotoJpeg(QSize(2560, 1920), 4), 3);
        e.photosPerPage = 4;
        const QList<Op> images = opsOf(
            drawn(reportPages(e, PageSettings()).at(2), e, dpi, nullptr, preview), OpKind::Image);
        QCOMPARE(int(images.size()), 2);
        for (const Op &op : images) {
            // At 1200 dpi the scale is 0.25, so a 1000-dot-wide rect gets an image at most 250
            // pixels wide; at 300 dpi and below the scale is 1.
            const double scale = std::min(1.0, 300.0 / dpi);
            const int most = int(std::ceil(op.rect.width() * scale));
            QVERIFY2(op.image.width() <= most && op.image.width() >= most - 2,
                     qPrintable(QStringLiteral("%1 for %2").arg(op.image.width()).arg(most)));
            QVERIFY(op.image.height() <= int(std::ceil(op.rect.height() * scale)));
        }
        // Three quarter turns make the second 2560×1920 photo taller than wide.
        QCOMPARE(images.at(1).image.width() < images.at(1).image.height(), true);
    }

    // A long caption is broken into two lines at most, the second ending in "…", every line
    // inside its cell and above the next photo; a long member or date line is cut the same way.
    void longCaptionStaysInItsCell_data()
    {
        QTest::addColumn<int>("perPage");
        QTest::newRow("2 a page") << 2;
        QTest::newRow("4 a page") << 4;
    }
    void longCaptionStaysInItsCell()
    {
        QFETCH(int, perPage);
        // A 1×1 image set to 600 dpi gives a PainterCanvas that measures text as it would on the
        // page, without drawing anything real.
        QImage probe(1, 1, QImage::Format_RGB32);
        probe.setDotsPerMeterX(qRound(600 / 0.0254));
        probe.setDotsPerMeterY(qRound(600 / 0.0254));
        QPainter painter(&probe);
        PainterCanvas real(painter, true);
        ReportEntries e = sampleReportEntries();
        e.photosPerPage = perPage;
        const QString longText =
            QStringLiteral("东墙窗下斜向裂缝，宽约2mm，自窗角向下延伸至勒脚，Crack 2 mm wide；")
                .repeated(8);
        for (int i = 0; i < perPage; ++i) {
            PrintedPhoto p = photo(longText, smallJpeg());
            p.member = longText;
            e.photos << p;
        }
        const QList<Op> ops = drawn(reportPages(e, PageSettings()).at(2), e, 600, &real);
        const QList<Op> images = opsOf(ops, OpKind::Image);
        QCOMPARE(int(images.size()), perPage);
        int lines = 0;
        for (const Op &op : opsOf(ops, OpKind::ClippedText)) {
            ++lines;
            // The measured right end of each line must stay inside its clip rect, allowing one dot
            // for rounding.
            const int right = op.from.x() + real.fontTextWidth(op.font, op.text);
            QVERIFY2(right <= op.rect.right() + 1, qPrintable(op.text));
            QVERIFY(op.from.x() >= op.rect.left());
            const int bottom = op.from.y() + real.textHeight(op.text);
            for (const Op &image : images) {
                // Below its own photo, above any photo lower on the page, beside none.
                const bool sameColumn =
                    image.rect.left() < op.rect.right() && op.rect.left() < image.rect.right();
                if (!sameColumn) continue;
                QVERIFY(op.from.y() >= image.rect.bottom() || bottom <= image.rect.top());
            }
        }
        QCOMPARE(lines, perPage * 3); // two of caption, one of member each
        const QStringList texts = textsOf(ops);
        // Each photo gets two "…": one ends its second caption line, the other its cut member
        // line.
        QCOMPARE(int(texts.filter(QStringLiteral("…")).size()), perPage * 2);
    }

    // Bytes that are no image, or no longer the photo the page was made with, give a framed
    // cell saying so; nothing stops the page.
    void damagedImageGivesThePlaceholder_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("replaced");
        QByteArray header = smallJpeg();
        // Overwriting the first 64 bytes destroys the JPEG header while keeping the rest of the
        // data.
        header.replace(0, 64, QByteArray(64, 'x'));
        QTest::newRow("not an image") << QByteArray("no jpeg at all") << false;
        QTest::newRow("empty (not readable)") << QByteArray() << false;
        QTest::newRow("header overwritten") << header << false;
        QTest::newRow("photo replaced since") << smallJpeg() << true;
    }
    void damagedImageGivesThePlaceholder()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, replaced);
        ReportEntries e = sampleReportEntries();
        e.photos << photo(QStringLiteral("坏图"), bytes)
                 << photo(QStringLiteral("好图"), smallJpeg());
        const PageContent page = reportPages(e, PageSettings()).at(2);
        // The bytes are swapped only after the page is laid out, so the page no longer matches the
        // photo it was made with.
        if (replaced) e.photos[0].image = samplePhotoJpeg(QSize(64, 48), 2);
        const QList<Op> ops = drawn(page, e);
        const QStringList texts = textsOf(ops);
        // The placeholder appears once, for the bad photo; the good one still draws as the single
        // image.
        QCOMPARE(texts.count(QStringLiteral("（照片无法读取）")), 1);
        QVERIFY(texts.contains(QStringLiteral("照片1  坏图")));
        QVERIFY(texts.contains(QStringLiteral("照片2  好图")));
        QCOMPARE(int(opsOf(ops, OpKind::Image).size()), 1);
        QVERIFY(opsOf(ops, OpKind::Line).size() >= 4); // the frame
        QVERIFY(m_prompter->calls.isEmpty());
    }
};

// QTEST_MAIN supplies main, which runs every private slot with its data rows.
QTEST_MAIN(TestPhotoPages)
#include "tst_photopages.moc"
