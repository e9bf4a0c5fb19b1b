/*
 * Drives the print preview and page setup windows with clicks, keys and wheel events, and checks
 * what they show, what they send to a recording printer, and what they write to the report and to
 * config.ini. Before each test, init points the application at a fresh temporary folder, installs
 * two fake printers and a scripted prompter, and resets a fake report fed by fixed sample entries.
 * After each test, cleanup detaches the printers and drops those objects. The windows reach the
 * report only through the lookup lambda, so the report member must outlive every preview. Messages
 * the windows would show go to the scripted prompter: most tests compare the texts it records, and
 * answers queued on it reply to the windows' questions.
 */
#include "AppState.h"
#include "Fonts.h"
#include "FormPage.h"
#include "IniFile.h"
#include "PageFiles.h"
#include "PageSettings.h"
#include "PageSetupDialog.h"
#include "PreviewWindow.h"
#include "PrintFakes.h"
#include "PrinterSetup.h"
#include "SamplePhotos.h"
#include "SampleReport.h"
#include "ScriptedPrompter.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using Document = RecordingPrintDevice::Document;

// Test fixture whose members are rebuilt by init for every test, so no test sees another test's
// report, printers or files.
class TestPrintWindows : public QObject
{
    Q_OBJECT

private:
    // Temporary folder set as the application directory in init; dropping it in cleanup removes
    // whatever a test wrote there.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScriptedPrompter> m_prompter;
    // Entries behind m_report; a test may edit them through entries() before opening a window,
    // because the pages are built from them.
    std::unique_ptr<FixedReportSource> m_source;
    FakePrinterList *m_printers = nullptr;
    // The report the windows read and write; tests check its row, its modified flag and its stores
    // count to see what page setup handed over.
    FakeReport m_report;

    // The returned lookup always yields the fixture's report, so the pointer is good for as long
    // as the fixture, which outlives every window a test opens.
    PrintReportLookup lookup()
    {
        return [this]() -> PrintReport * { return &m_report; };
    }
    // The cast holds only while appPrinter's device is the RecordingPrintDevice these tests use;
    // through it they read the printed documents and the device mode.
    RecordingPrintDevice &device()
    {
        return static_cast<RecordingPrintDevice &>(appPrinter().device());
    }

    // A preview whose scroll area is 1000 x 700 pixels, opened on the report.
    std::unique_ptr<PreviewWindow> openPreview()
    {
        // The scroll area size, 1000 × 700, is the basis for every zoom and position number in
        // these tests.
        auto preview = std::make_unique<PreviewWindow>(lookup());
        // Esc closes the window, and with deletion on close turned off the unique_ptr stays the
        // only owner, so a test can still ask isVisible afterwards.
        preview->setAttribute(Qt::WA_DeleteOnClose, false);
        // 730 pixels high so that the scroll area comes out 1000 × 700; the check below returns
        // null for any other layout rather than let the numeric checks run on wrong sizes.
        preview->resize(1000, 730);
        preview->show();
        // Sizes are only final once the window is exposed; a timeout returns null, which the
        // caller's QVERIFY reports.
        if (!QTest::qWaitForWindowExposed(preview.get())) return nullptr;
        // prepare must succeed too; its failure also returns null.
        if (preview->pageScroll->size() != QSize(1000, 700) || !preview->prepare()) return nullptr;
        return preview;
    }

    // A page setup dialog shown (not modal) and active, so that focus moves as a user's does.
    std::unique_ptr<PageSetupDialog> openPageSetup()
    {
        // Starts from the report's current settings, so the fields show whatever the test put into
        // m_report.row beforehand.
        auto dialog = std::make_unique<PageSetupDialog>(m_report.pageSettings());
        // OK hands the settings to the report, as the page setup command does.
        PageSetupDialog *shown = dialog.get();
        // The lambda reads the dialog's settings at the moment OK is accepted; the connection goes
        // away with the dialog, which is its sender.
        connect(shown, &QDialog::accepted, this,
                [this, shown] { m_report.setPageSettings(shown->settings()); });
        // Not modal, so show returns at once and the test drives the fields directly instead of
        // waiting in a dialog loop.
        dialog->setModal(false);
        dialog->show();
        // Focus changes, which the size fields react to when left, only arrive in an active
        // window; if activation times out the helper returns null.
        dialog->activateWindow();
        if (!QTest::qWaitForWindowActive(dialog.get())) return nullptr;
        return dialog;
    }

    // Types a value into a field and leaves it for another one.
    void typeAndLeave(PageSetupDialog &dialog, QSpinBox *field, int value)
    {
        // The field must hold the focus first, so that moving it away afterwards counts as leaving
        // this field.
        field->setFocus();
        QVERIFY(field->hasFocus());
        field->setValue(value);
        // Moving the focus to the printer button is the leave that makes the dialog check the
        // value; in pageSetupLimits a refused value pulls the focus back into the field.
        dialog.BBT_Printer->setFocus();
    }

private slots:
    void initTestCase()
    {
        installFontSubstitutions();
        // Test mode sends QStandardPaths lookups to test locations, so the user's own files are
        // neither read nor written.
        QStandardPaths::setTestModeEnabled(true);
    }

    void init()
    {
        // A new folder for each test, so whatever a test writes under appDir is gone before the
        // next one starts.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        appState().appDir = m_dir->path();
        m_prompter = std::make_unique<ScriptedPrompter>();
        m_source = std::make_unique<FixedReportSource>(sampleReportEntries());
        // Two printers by name; previewRefusals replaces them with an empty list and then with the
        // same two again.
        m_printers =
            installFakePrinters({QStringLiteral("办公室打印机"), QStringLiteral("PDF文件")});
        // Assigning a fresh FakeReport clears the row, the modified flag and the stores count left
        // by the previous test; that is why the source pointer is set again on the next line.
        m_report = FakeReport();
        m_report.source = m_source.get();
    }

    void cleanup()
    {
        // The printer list is taken off appPrinter here, and the next init installs a fresh one.
        appPrinter().setPrinterList(nullptr);
        m_prompter.reset();
        m_source.reset();
        m_dir.reset();
    }

    void previewOpensFittedAndPages()
    {
        m_report.row.TopMargin = 20; // the preview starts from the report's row
        auto preview = openPreview();
        QVERIFY(preview);
        QCOMPARE(preview->objectName(), QStringLiteral("Frm_Preview"));
        QCOMPARE(preview->windowTitle(), QStringLiteral("打印预览"));
        QVERIFY(preview->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!preview->isModal());
        QCOMPARE(preview->pageSettings().TopMargin, 20);
        const QStringList captions = {
            preview->printAllButton->text(),  preview->printCurrentButton->text(),
            preview->priorButton->text(),     preview->nextButton->text(),
            preview->pageSetupButton->text(), preview->closeButton->text()};
        QCOMPARE(captions,
                 QStringList({QStringLiteral("打印所有页&A"), QStringLiteral("打印当前页&C"),
                              QStringLiteral("上一页&P"), QStringLiteral("下一页&N"),
                              QStringLiteral("页面设置&S"), QStringLiteral("退出&X")}));

        // 7016 printer pixels at 600 dpi on a 96-dpi screen: 1122 pixels; 700 of them fit: 62 %.
        QCOMPARE(preview->ScreenDpiY(), 96);
        // The fitted image is the screen page times 62 %: 793 × 0.62 ≈ 491 and 1122 × 0.62 ≈ 695,
        // truncated.
        QCOMPARE(preview->pageSizeOnScreen(), QSize(793, 1122));
        QCOMPARE(preview->PreviewZoom(), 62);
        QCOMPARE(preview->pageImage->size(), QSize(491, 695));
        // Centred across the viewport, (1000 − 491) / 2 = 254, and 5 pixels from the top.
        QCOMPARE(preview->pageImage->pos(), QPoint((1000 - 491) / 2, 5));

        // The preview opens on page 1 of 2, so only Next is enabled; each click moves one page and
        // swaps which end button is disabled.
        QCOMPARE(preview->currentPage(), 1);
        QCOMPARE(preview->pageCount(), 2);
        QVERIFY(!preview->priorButton->isEnabled());
        QVERIFY(preview->nextButton->isEnabled());
        QTest::mouseClick(preview->nextButton, Qt::LeftButton);
        QCOMPARE(preview->currentPage(), 2);
        QVERIFY(preview->priorButton->isEnabled());
        QVERIFY(!preview->nextButton->isEnabled());
        QTest::mouseClick(preview->priorButton, Qt::LeftButton);
        QCOMPARE(preview->currentPage(), 1);
        QVERIFY(!preview->priorButton->isEnabled());
        QVERIFY(preview->nextButton->isEnabled());
        // No message at all means that drawing both pages went through without error.
        QCOMPARE(m_prompter->messageTexts(), QStringList());

        // The drawn page is on the image: dark text on white paper.
        const QImage &picture = preview->pageImage->picture();
        // Samples every second pixel in each direction, a quarter of the image; a gray level under
        // 100 counts as dark, and more than 200 dark samples shows that text was drawn, not a
        // blank sheet.
        int dark = 0;
        for (int y = 0; y < picture.height(); y += 2)
            for (int x = 0; x < picture.width(); x += 2)
                dark += qGray(picture.pixel(x, y)) < 100;
        QVERIFY(dark > 200);

        // Esc closes it.
        QTest::keyClick(preview.get(), Qt::Key_Escape);
        // Hidden but not deleted, because openPreview turned deletion on close off.
        QVERIFY(!preview->isVisible());
    }

    // The calculation pages of a report graded by the 2016 method follow the form in the
    // preview; other paper takes another number of them, and the page shown stays one of them.
    void previewShowsTheGradingSheet()
    {
        // 150 members with numbered axes make the sheet long enough to run over several
        // calculation pages after the form.
        GradingSheet sheet;
        sheet.groundVerdict = QStringLiteral("非危险");
        sheet.grade = QStringLiteral("B级（基本安全）");
        for (int i = 0; i < 150; ++i)
            sheet.members << GradingSheet::Member{QStringLiteral("第1层"),
                                                  QStringLiteral("楼（屋）面板"),
                                                  QStringLiteral("%1/A~B").arg(i + 1),
                                                  QStringLiteral("混凝土"),
                                                  QStringLiteral("5.4.3-8"),
                                                  QStringLiteral("板底裂缝")};
        m_source->entries().gradingSheet = sheet;
        // The expected count comes from reportPages for the same entries and row, so the preview
        // is compared with the page builder instead of a fixed number.
        const int count = int(reportPages(m_source->entries(), m_report.row).size());
        QVERIFY(count > 4);
        auto preview = openPreview();
        QVERIFY(preview);
        QCOMPARE(preview->pageCount(), count);
        // count − 1 clicks starting from page 1 reach the last page.
        for (int n = 2; n <= count; ++n)
            QTest::mouseClick(preview->nextButton, Qt::LeftButton);
        QCOMPARE(preview->currentPage(), count);
        QVERIFY(!preview->nextButton->isEnabled());

        // A custom page 600 mm high holds more of the sheet, so the report needs fewer pages.
        PageSettings taller = m_report.row;
        taller.PageStyle = QStringLiteral("自定义");
        taller.PageHeight = 600;
        QVERIFY(m_report.setPageSettings(taller));
        // Called directly, as after OK in page setup; the preview rebuilds its pages from the
        // report's new settings.
        preview->pageSettingsAccepted();
        const int fewer = int(reportPages(m_source->entries(), taller).size());
        QVERIFY(fewer < count);
        QCOMPARE(preview->pageCount(), fewer);
        // The page that was shown lies past the new count, so the current page is clamped to the
        // new last one; Next is then disabled and Prior enabled.
        QCOMPARE(preview->currentPage(), fewer);
        QVERIFY(!preview->nextButton->isEnabled());
        QVERIFY(preview->priorButton->isEnabled());
        QCOMPARE(m_prompter->messageTexts(), QStringList());
    }

    void previewRedrawsOnlyOnChange()
    {
        auto preview = openPreview();
        QVERIFY(preview);
        // Without its page files the preview can only repaint what it has drawn.
        QVERIFY(QFile::remove(pageFilePath(1)) && QFile::remove(pageFilePath(2)));
        // Resizing, repainting and scrolling must pass without any message, which shows that they
        // reuse the image already drawn.
        preview->resize(1010, 730);
        preview->pageImage->repaint();
        preview->pageScroll->horizontalScrollBar()->setValue(20);
        QApplication::processEvents();
        QCOMPARE(m_prompter->messageTexts(), QStringList());
        // Moving to page 2 needs that page's file, so exactly one error message appears.
        QTest::mouseClick(preview->nextButton, Qt::LeftButton);
        const QStringList shown = m_prompter->messageTexts();
        QCOMPARE(shown.size(), 1); // the message and why
        QVERIFY(shown.first().startsWith(QStringLiteral("预览或打印错误!\n")));
    }

    void zoomAndWheel()
    {
        auto preview = openPreview();
        QVERIFY(preview);
        QScrollBar *h = preview->pageScroll->horizontalScrollBar();
        QScrollBar *v = preview->pageScroll->verticalScrollBar();
        // A click on the page switches from fitted to 100 %: the full 793 × 1122 image with a
        // 15-pixel border on each side.
        QTest::mouseClick(preview->pageImage, Qt::LeftButton, {}, QPoint(100, 100));
        QCOMPARE(preview->PreviewZoom(), 100);
        QCOMPARE(preview->pageImage->size(), QSize(793, 1122));
        QCOMPARE(preview->pageImage->pos(), QPoint(15, 15));
        // Vertical range: the image's 1122 plus 15 above and 15 below, less one page step of the
        // viewport.
        QCOMPARE(v->maximum(), 1122 + 30 - v->pageStep());

        // A wheel step down: 40 with a button focused, 60 with the focus in the scroll area.
        h->setValue(0);
        v->setValue(0);
        // Sends one notch downward (angle delta −120) straight to the given widget, at a point
        // near the window's top left.
        auto wheel = [&](QWidget *target) {
            QWheelEvent event(QPointF(5, 5), preview->mapToGlobal(QPointF(5, 5)), QPoint(),
                              QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                              false);
            QApplication::sendEvent(target, &event);
        };
        preview->nextButton->setFocus();
        wheel(preview->nextButton);
        QCOMPARE(v->value(), 40);
        preview->pageScroll->setFocus();
        wheel(preview->pageScroll->viewport());
        QCOMPARE(v->value(), 100);
        // The horizontal bar also moves to 100, or only to its maximum when its range is shorter
        // than that.
        QCOMPARE(h->value(), qMin(100, h->maximum()));

        // A second click returns to the fitted 62 % view, and the vertical bar goes back to the
        // top.
        QTest::mouseClick(preview->pageImage, Qt::LeftButton, {}, QPoint(100, 100));
        QCOMPARE(preview->PreviewZoom(), 62);
        QCOMPARE(preview->pageImage->size(), QSize(491, 695));
        QCOMPARE(v->value(), 0);
    }

    void previewPrints()
    {
        auto preview = openPreview();
        QVERIFY(preview);
        // On page 2, printing the current page sends one document holding just that page; printing
        // all then sends one document for each page, in order.
        QTest::mouseClick(preview->nextButton, Qt::LeftButton);
        QTest::mouseClick(preview->printCurrentButton, Qt::LeftButton);
        QTest::mouseClick(preview->printAllButton, Qt::LeftButton);
        QCOMPARE(m_prompter->messageTexts(), QStringList());
        const QList<Document> &docs = device().documents;
        QCOMPARE(docs.size(), 3); // the current page, then one document per page
        // The page kinds of the three documents, in order: 2 from printing the current page, then
        // 1 and 2 from printing all.
        QCOMPARE(pageKind(docs.at(0).pages.at(0)), 2);
        QCOMPARE(pageKind(docs.at(1).pages.at(0)), 1);
        QCOMPARE(pageKind(docs.at(2).pages.at(0)), 2);
        // Every document carries the report's address text as its title.
        for (const Document &d : docs)
            QCOMPARE(d.title, m_report.addressText);
    }

    void previewRefusals()
    {
        // No printer: no preview.
        installFakePrinters({});
        // With no printer installed, the static opener returns null after one message with no
        // icon.
        QVERIFY(!PreviewWindow::openPreview(lookup(), nullptr));
        QCOMPARE(m_prompter->messageTexts(), QStringList{QStringLiteral("没有安装打印机")});
        QCOMPARE(m_prompter->calls.first().icon, Prompter::Icon::None);

        // Absurd settings in the row: the printer refuses them, the preview still shows the
        // pages on the printer's last paper, and the report is left alone.
        m_prompter->clear();
        // The printers are installed again, so the absurd row settings are the only thing left to
        // refuse.
        installFakePrinters({QStringLiteral("办公室打印机"), QStringLiteral("PDF文件")});
        m_report.row.PageStyle = QStringLiteral("自定义纸张");
        m_report.row.PageWidth = 900000;
        m_report.row.PageHeight = -3;
        // openPreview returns a raw pointer that the caller owns, so the test deletes it at the
        // end.
        PreviewWindow *preview = PreviewWindow::openPreview(lookup(), nullptr);
        QVERIFY(preview);
        QCOMPARE(m_prompter->messageTexts(),
                 QStringList{QStringLiteral(
                     "初始化打印机错误!\n纸张尺寸 900000 × -3 毫米超出打印机能接受的范围。")});
        // The image still has a real size, drawn on the paper the printer kept.
        QVERIFY(preview->pageImage->width() > 10 && preview->pageImage->height() > 10);
        // The refused settings are not written back, so the report stays unmodified.
        QVERIFY(!m_report.modified);
        delete preview;
    }

    // A text box with more lines than its frame holds is drawn on over the boxes below, as set;
    // the preview says which box and how many lines.
    void boxLinesPastTheFrameAreTold_data()
    {
        // Rows give the number of lines put into the circumstances box and the text the fit label
        // must start with; an empty note means the label stays hidden.
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("note");
        // 20 lines fill the frame exactly, and 21 is one too many.
        QTest::newRow("as many as the frame holds") << 20 << QString();
        QTest::newRow("one more") << 21
                                  << QStringLiteral("四、鉴定情况有 21 行，栏内只放得下 20 行，多出"
                                                    "的行会印在下面的栏上");
    }
    void boxLinesPastTheFrameAreTold()
    {
        QFETCH(int, lines);
        QFETCH(QString, note);
        // A local source, so the box text can be set without touching the fixture's sample
        // entries.
        struct Source : ReportEntrySource
        {
            ReportEntries entries;
            ReportEntries reportEntries() const override { return entries; }
        } source;
        QStringList text;
        for (int i = 1; i <= lines; ++i)
            text << QStringLiteral("第%1行").arg(i);
        source.entries.circumstances = text.join(QLatin1Char('\n'));
        m_report.source = &source;
        auto preview = openPreview();
        QVERIFY(preview);
        // startsWith an empty note always holds, so for 20 lines only the hidden label is checked;
        // on failure the label's text is printed.
        QCOMPARE(preview->LabFormFit->isVisible(), !note.isEmpty());
        QVERIFY2(preview->LabFormFit->text().startsWith(note),
                 qPrintable(preview->LabFormFit->text()));
        // m_report.source points at the local source, so it is cleared before that source goes out
        // of scope; init sets it again for the next test.
        m_report.source = nullptr;
    }

    // A form set wider or longer than the paper is drawn as set, but the user is told, in the
    // page setup dialog and in the preview; "适合纸张" makes it fit, only when pressed.
    void formPastThePaperIsTold()
    {
        // B5 is 182 × 257 mm; the label reports the 193 mm form as 193 − 182 = 11 mm too wide, and
        // its bottom as 15 mm past the paper.
        PageSettings b5;
        b5.PageStyle = QStringLiteral("B5");
        b5.PageWidth = 182;
        b5.PageHeight = 257;
        m_report.row = b5;
        auto preview = openPreview();
        QVERIFY(preview);
        QVERIFY(preview->LabFormFit->isVisible());
        QVERIFY2(preview->LabFormFit->text().contains(
                     QStringLiteral("表格宽 193 毫米，超出纸张 11 毫米；表格下边超出纸张 15 毫米")),
                 qPrintable(preview->LabFormFit->text()));

        auto dialog = openPageSetup();
        QVERIFY(dialog);
        QVERIFY(dialog->LabFormFit->text().contains(
            QStringLiteral("表格宽 193 毫米，超出纸张 11 毫米")));
        QVERIFY(dialog->BBT_FitPaper->isVisible());
        QCOMPARE(dialog->SPE_ClientWidth->value(), 68); // nothing changes until it is pressed
        // Wider margins show at once.
        dialog->tabs->setCurrentIndex(1);
        QVERIFY(dialog->BBT_FitPaper->isVisible());
        // The bottom margin is raised to 30 before fitting, so the fit allows for the wider
        // margin.
        dialog->SPE_BottomMargin->setValue(30);
        QTest::mouseClick(dialog->BBT_FitPaper, Qt::LeftButton);
        // The press shrinks the widths and row counts until the form fits on B5 with these
        // margins, and the fit label empties.
        QCOMPARE(dialog->SPE_ClientWidth->value(), 55);
        QCOMPARE(dialog->SPE_PhoneWidth->value(), 23);
        QCOMPARE(dialog->SPE_ApprCircsRowCount->value(), 64);
        QCOMPARE(dialog->SPE_ShatterReason_RowLine->value(), 13);
        QCOMPARE(dialog->SPE_DisposalAdviRowLine->value(), 13);
        QCOMPARE(dialog->LabFormFit->text(), QString());
        // OK hands the fitted values to the report row through the connection made in
        // openPageSetup, and formFitNote on that row then finds nothing to report.
        QTest::mouseClick(dialog->BBT_OK, Qt::LeftButton);
        QCOMPARE(m_report.row.ClientWidth, 55);
        QCOMPARE(m_report.row.BottomMargin, 30);
        QCOMPARE(formFitNote(m_report.row), QString());
        // The open preview takes the new settings; its label now warns about box text that the
        // lower boxes no longer hold, and its tooltip gives line counts per box with no paper
        // overrun in it.
        preview->pageSettingsAccepted();
        // The form fits; the boxes made lower to fit no longer hold the sample's texts.
        QVERIFY2(preview->LabFormFit->text().startsWith(
                     QStringLiteral("五、六、七栏的文字多于栏内放得下的行数")),
                 qPrintable(preview->LabFormFit->text()));
        QVERIFY2(!preview->LabFormFit->toolTip().contains(QStringLiteral("放不下：")) &&
                     preview->LabFormFit->toolTip().contains(
                         QStringLiteral("七、处理建议有 3 行，栏内只放得下 1 行。")),
                 qPrintable(preview->LabFormFit->toolTip()));
        // No prompter call in the whole test: both windows report these problems in labels, not in
        // messages.
        QVERIFY(m_prompter->calls.isEmpty());
    }

    void pageSetupShowsAndTakes()
    {
        // Edits through this reference go straight into the report row that the dialog is built
        // from.
        PageSettings &live = m_report.row;
        live.PageStyle = QStringLiteral("B5");
        live.PageWidth = 182;
        live.PageHeight = 257;
        live.CovPrnSelAssessor = 0;
        live.PhoneWidth = 30;
        auto dialog = openPageSetup();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("页面设置"));
        // The dialog has a fixed size of 539 × 274 pixels and five tabs.
        QCOMPARE(dialog->size(), QSize(539, 274));
        QCOMPARE(dialog->tabs->count(), 5);
        QCOMPARE(dialog->CBB_PageStyle->currentText(), QStringLiteral("B5"));
        QCOMPARE(dialog->SPE_PageWidth->value(), 182);
        QVERIFY(dialog->RB_Portrait->isChecked());
        // The portrait picture only has to be visible while the first tab is shown.
        QVERIFY(dialog->portraitPicture->isVisibleTo(dialog.get()) ||
                dialog->tabs->currentIndex() != 0);
        QVERIFY(!dialog->landscapePicture->isVisibleTo(dialog->landscapePicture->parentWidget()));
        // CovPrnSelAssessor 0 shows as item 1 unchecked; checking the item before OK makes that
        // value 1 in the row.
        QCOMPARE(dialog->CLB_CovPrintSel->item(1)->checkState(), Qt::Unchecked);
        QCOMPARE(dialog->SPE_PhoneWidth->value(), 30);
        QCOMPARE(dialog->SPE_PageWidth->accessibleName(), QStringLiteral("宽度"));

        // Leaving a size field unchanged keeps the paper's name.
        dialog->SPE_PageWidth->setFocus();
        dialog->BBT_Printer->setFocus();
        QCOMPARE(dialog->CBB_PageStyle->currentText(), QStringLiteral("B5"));
        // A real change makes it custom paper.
        typeAndLeave(*dialog, dialog->SPE_PageWidth, 190);
        QCOMPARE(dialog->CBB_PageStyle->currentText(), QStringLiteral("自定义纸张"));
        // settings() follows the fields at once, but the report row changes only on OK.
        QCOMPARE(dialog->settings().PageWidth, 190);
        QCOMPARE(m_report.row.PageWidth, 182); // the report's only with OK
        QVERIFY(!m_report.modified);

        // OK: the report row takes all values, unposted, and the report is marked.
        dialog->CLB_CovPrintSel->item(1)->setCheckState(Qt::Checked);
        dialog->SPE_ClientWidth->setValue(70);
        // The spy proves that accepted fired exactly once, which is what runs the handover lambda
        // from openPageSetup.
        QSignalSpy accepted(dialog.get(), &QDialog::accepted);
        QTest::mouseClick(dialog->BBT_OK, Qt::LeftButton);
        QCOMPARE(accepted.count(), 1);
        QVERIFY(m_report.modified);
        QCOMPARE(m_report.row.PageStyle, QStringLiteral("自定义纸张"));
        QCOMPARE(m_report.row.PageWidth, 190);
        QCOMPARE(m_report.row.CovPrnSelAssessor, 1);
        QCOMPARE(m_report.row.ClientWidth, 70);
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
    }

    void pageSetupLimits_data()
    {
        // Rows give the spin box's object name, the value typed, the message expected, and the
        // value the field holds afterwards.
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("reset");
        // A value below the minimum is refused with a message and the field goes back to its
        // default: width 210, height 297, 88 rows, 49 characters.
        QTest::newRow("width 49") << "SPE_PageWidth" << 49 << "设置值不能小于 50，设为默认值"
                                  << 210;
        QTest::newRow("height 84")
            << "SPE_PageHeight" << 84 << "设置值不能小于 85，设为默认值" << 297;
        QTest::newRow("inspection row 5")
            << "SPE_ApprCircsRowCount" << 5 << "设置值不能小于 10，设为默认值" << 88;
        QTest::newRow("19 characters")
            << "SPE_RowMaxCharCount" << 19 << "设置值不能小于 20，设为默认值" << 49;
        // 50 is the minimum itself, so it holds and no message is shown.
        QTest::newRow("width 50 holds") << "SPE_PageWidth" << 50 << "" << 50;
    }
    void pageSetupLimits()
    {
        QFETCH(QString, field);
        QFETCH(int, typed);
        QFETCH(QString, message);
        QFETCH(int, reset);
        auto dialog = openPageSetup();
        QVERIFY(dialog);
        auto *spin = dialog->findChild<QSpinBox *>(field);
        QVERIFY(spin);
        // Shows the tab that holds the field, so that the field can take the focus.
        for (int i = 0; i < dialog->tabs->count(); ++i)
            if (dialog->tabs->widget(i)->isAncestorOf(spin)) dialog->tabs->setCurrentIndex(i);
        typeAndLeave(*dialog, spin, typed);
        QCOMPARE(m_prompter->messageTexts(),
                 message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(spin->value(), reset);
        // After a refusal the focus stays in the field; a value that holds lets it go to the
        // printer button.
        QCOMPARE(spin->hasFocus(), !message.isEmpty());

        // Enter on a refused value keeps the dialog open instead of storing it.
        if (!message.isEmpty()) {
            m_prompter->clear();
            // The refused value is typed again, and Enter checks it just as leaving the field
            // does, so the same message appears.
            spin->setValue(typed);
            QTest::keyClick(spin, Qt::Key_Return);
            QCOMPARE(m_prompter->messageTexts(), QStringList{message});
            QVERIFY(dialog->isVisible());
            QVERIFY(!m_report.modified);
        }
    }

    // Every field of the dialog holds exactly what the settings hold: a value the dialog takes
    // is never reset when the report is read again.
    void pageSetupFieldRanges_data()
    {
        // Rows pair each spin box's object name with the PageSettings column it edits; for the
        // row-count fields the two names differ.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("column");
        QTest::newRow("SPE_PageWidth") << "SPE_PageWidth"
                                       << "PageWidth";
        QTest::newRow("SPE_PageHeight") << "SPE_PageHeight"
                                        << "PageHeight";
        QTest::newRow("SPE_TopMargin") << "SPE_TopMargin"
                                       << "TopMargin";
        QTest::newRow("SPE_BottomMargin") << "SPE_BottomMargin"
                                          << "BottomMargin";
        QTest::newRow("SPE_LeftMargin") << "SPE_LeftMargin"
                                        << "LeftMargin";
        QTest::newRow("SPE_RightMargin") << "SPE_RightMargin"
                                         << "RightMargin";
        QTest::newRow("SPE_FooterMargin") << "SPE_FooterMargin"
                                          << "FooterMargin";
        QTest::newRow("SPE_CovOffsetRightSpace") << "SPE_CovOffsetRightSpace"
                                                 << "CovOffsetRightSpace";
        QTest::newRow("SPE_CovOffsetBottomSpace") << "SPE_CovOffsetBottomSpace"
                                                  << "CovOffsetBottomSpace";
        QTest::newRow("SPE_CovRowSpace") << "SPE_CovRowSpace"
                                         << "CovRowSpace";
        QTest::newRow("SPE_ApprCircsRowCount") << "SPE_ApprCircsRowCount"
                                               << "ApprCircsRowCount";
        QTest::newRow("SPE_ShatterReason_RowLine") << "SPE_ShatterReason_RowLine"
                                                   << "ShatterReasonRowCount";
        QTest::newRow("SPE_ApprConclusionRowLine") << "SPE_ApprConclusionRowLine"
                                                   << "ApprConclusionRowCount";
        QTest::newRow("SPE_DisposalAdviRowLine") << "SPE_DisposalAdviRowLine"
                                                 << "DisposalAdviRowCount";
        QTest::newRow("SPE_RowMaxCharCount") << "SPE_RowMaxCharCount"
                                             << "RowMaxCharCount";
        QTest::newRow("SPE_ClientWidth") << "SPE_ClientWidth"
                                         << "ClientWidth";
        QTest::newRow("SPE_PhoneWidth") << "SPE_PhoneWidth"
                                        << "PhoneWidth";
    }
    void pageSetupFieldRanges()
    {
        QFETCH(QString, field);
        QFETCH(QString, column);
        auto dialog = openPageSetup();
        QVERIFY(dialog);
        auto *spin = dialog->findChild<QSpinBox *>(field);
        QVERIFY(spin);
        // Index 0 is the page style text, so an integer column is at 1 or beyond; −1 would mean
        // that the name was not found.
        const int i = int(PageSettings::columnNames().indexOf(column));
        QVERIFY(i >= 1);
        const PageSettings::Range &range = PageSettings::range(i);
        QCOMPARE(spin->maximum(), range.maximum);
        // The spin box goes down to the lower of 0 and the column minimum, so a value such as
        // width 49 reaches the dialog's own check and message instead of being blocked by the spin
        // box.
        QCOMPARE(spin->minimum(), qMin(0, range.minimum));
        PageSettings read;
        // The largest value the dialog accepts must survive bringIntoRange unchanged, so reading
        // the report again never resets it.
        read.intField(i) = spin->maximum();
        read.bringIntoRange();
        QCOMPARE(read.intField(i), spin->maximum());
    }

    void pageSetupCancelRestores()
    {
        // Set before the copy is taken, so the copy holds a known value for this field, which the
        // loop below then changes.
        m_report.row.CovRowSpace = 3;
        const PageSettings before = m_report.row;
        auto dialog = openPageSetup();
        QVERIFY(dialog);
        // Paper, orientation and every other field changed...
        dialog->CBB_PageStyle->setCurrentIndex(0);
        emit dialog->CBB_PageStyle->activated(0);
        QCOMPARE(device().deviceMode().paperSize, int(DeviceMode::B5));
        // Landscape swaps the sizes, giving B5 at 257 × 182.
        dialog->RB_Landscape->setChecked(true);
        QCOMPARE(QList<int>({dialog->SPE_PageWidth->value(), dialog->SPE_PageHeight->value()}),
                 QList<int>({257, 182}));
        // Every spin box except the two sizes goes up by 7.
        for (QSpinBox *spin : dialog->findChildren<QSpinBox *>())
            if (spin != dialog->SPE_PageWidth && spin != dialog->SPE_PageHeight)
                spin->setValue(spin->value() + 7);
        for (int i = 0; i < 3; ++i)
            dialog->CLB_CovPrintSel->item(i)->setCheckState(Qt::Unchecked);
        // TakePageSettings gathers the changed fields, which now differ from the copy taken
        // before.
        QVERIFY(dialog->TakePageSettings());
        QVERIFY(dialog->settings() != before);
        // ... and Cancel: the report keeps all 22 values, the printer its paper again.
        QTest::mouseClick(dialog->BBT_Cancel, Qt::LeftButton);
        // Cancel puts everything back: the row equals the copy, the printer is on A4 portrait
        // again, and nothing is marked or stored.
        QVERIFY(m_report.row == before);
        QCOMPARE(device().deviceMode().paperSize, int(DeviceMode::A4));
        QCOMPARE(device().deviceMode().orientation, int(DeviceMode::Portrait));
        QVERIFY(!m_report.modified);
        QCOMPARE(m_report.stores, 0);
    }

    void pageSetupPaperFromPrinter()
    {
        auto dialog = openPageSetup();
        QVERIFY(dialog);
        // Entry 1 takes A4 from the printer, 210 × 297; landscape then swaps the sizes, sets
        // orientation 1 and shows the landscape picture in place of the portrait one.
        dialog->CBB_PageStyle->setCurrentIndex(1);
        emit dialog->CBB_PageStyle->activated(1);
        QCOMPARE(dialog->SPE_PageWidth->value(), 210);
        QCOMPARE(dialog->SPE_PageHeight->value(), 297);
        dialog->RB_Landscape->setChecked(true);
        QCOMPARE(dialog->SPE_PageWidth->value(), 297);
        QCOMPARE(dialog->SPE_PageHeight->value(), 210);
        QCOMPARE(dialog->settings().PageOrientation, 1);
        QVERIFY(dialog->landscapePicture->isVisibleTo(dialog->landscapePicture->parentWidget()));
        QVERIFY(!dialog->portraitPicture->isVisibleTo(dialog->portraitPicture->parentWidget()));
        QCOMPARE(m_prompter->messageTexts(), QStringList());
    }

    void pageSetupThumbnail_data()
    {
        // Rows give the paper width and height in millimetres and the thumbnail size expected
        // inside the fixed 157 × 105 group box.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QSize>("size");
        // 57 × 81 and 90 × 63 follow the paper's proportions, 210:297 and 297:210, to within a
        // pixel.
        QTest::newRow("A4 portrait") << 210 << 297 << QSize(57, 81);
        QTest::newRow("A4 landscape") << 297 << 210 << QSize(90, 63);
    }
    void pageSetupThumbnail()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QSize, size);
        m_report.row.PageWidth = width;
        m_report.row.PageHeight = height;
        auto dialog = openPageSetup();
        QVERIFY(dialog);
        QCOMPARE(dialog->GB_Preview->size(), QSize(157, 105));
        QCOMPARE(dialog->thumbnail->size(), size);
        // The pixmap has the same size as the thumbnail label.
        QCOMPARE(dialog->thumbnail->pixmap().size(), size);
        // It follows the tab shown.
        dialog->tabs->setCurrentIndex(4);
        // After the switch to tab 4, the group box is reparented into columnsTab and is visible
        // there.
        QCOMPARE(dialog->GB_Preview->parentWidget(), dialog->columnsTab);
        QVERIFY(dialog->GB_Preview->isVisible());
    }

    void pageSetupDefaultsAndInitialValues()
    {
        // B5 and a top margin of 30 in the row appear in the dialog; a left margin of 21 is then
        // set in the dialog only.
        PageSettings &live = m_report.row;
        live.PageStyle = QStringLiteral("B5");
        live.TopMargin = 30;
        auto dialog = openPageSetup();
        QVERIFY(dialog);
        dialog->SPE_LeftMargin->setValue(21);
        // The queued Yes answers the question BBT_Default asks before it writes the defaults.
        m_prompter->answers.enqueue(Prompter::Yes);
        QTest::mouseClick(dialog->BBT_Default, Qt::LeftButton);
        QCOMPARE(
            m_prompter->messageTexts(),
            QStringList{QStringLiteral("是否更改页的默认设置?\r此更改将影响所有新增的鉴定报告。")});
        QVERIFY(dialog->isVisible());
        // The defaults go to the PageSetup section of config.ini as 22 keys: the first is the
        // paper name as text, and the other 21 are integers equal to the dialog's fields; the −999
        // fallback makes a missing key fail.
        const IniFile ini(appState().configPath());
        const QStringList &keys = PageSettings::iniKeys();
        QCOMPARE(keys.size(), 22);
        QCOMPARE(ini.readString(QStringLiteral("PageSetup"), keys.at(0), QString()),
                 QStringLiteral("B5"));
        for (int i = 1; i <= 21; ++i)
            QCOMPARE(ini.readInteger(QStringLiteral("PageSetup"), keys.at(i), -999),
                     dialog->settings().intField(i));
        QCOMPARE(ini.readInteger(QStringLiteral("PageSetup"), QStringLiteral("LeftMargin"), 0), 21);
        QCOMPARE(ini.readInteger(QStringLiteral("PageSetup"), QStringLiteral("Orientation"), -1),
                 0);
        QCOMPARE(m_report.stores, 0); // the row changes only with OK

        // Yes again, this time for BBT_InitValue, which resets the fields to A4, top margin 18,
        // left margin 15 and 49 characters.
        m_prompter->answers.enqueue(Prompter::Yes);
        QTest::mouseClick(dialog->BBT_InitValue, Qt::LeftButton);
        QCOMPARE(dialog->CBB_PageStyle->currentText(), QStringLiteral("A4"));
        QCOMPARE(dialog->SPE_TopMargin->value(), 18);
        QCOMPARE(dialog->SPE_LeftMargin->value(), 15);
        QCOMPARE(dialog->SPE_RowMaxCharCount->value(), 49);
    }

    void pageSetupFromPreview()
    {
        auto preview = openPreview();
        QVERIFY(preview);
        // A copy of the drawn page, compared again after Cancel.
        const QImage before = preview->pageImage->picture();
        // Cancel leaves the drawn page as it was; OK on landscape turns the preview.
        QTimer::singleShot(0, this, [] {
            auto *dialog = qobject_cast<PageSetupDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->RB_Landscape->setChecked(true);
            QTest::mouseClick(dialog->BBT_Cancel, Qt::LeftButton);
        });
        QTest::mouseClick(preview->pageSetupButton, Qt::LeftButton);
        // After Cancel the image is identical and the orientation is still 0.
        QCOMPARE(preview->pageImage->picture(), before);
        QCOMPARE(preview->pageSettings().PageOrientation, 0);
        QVERIFY(!m_report.modified);

        QTimer::singleShot(0, this, [] {
            auto *dialog = qobject_cast<PageSetupDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->RB_Landscape->setChecked(true);
            QTest::mouseClick(dialog->BBT_OK, Qt::LeftButton);
        });
        // Second round, with OK on landscape: the report is marked, the row's orientation is 1,
        // the preview is 297 mm wide, and the refitted image is wider than high and again 5 pixels
        // from the top.
        QTest::mouseClick(preview->pageSetupButton, Qt::LeftButton);
        QCOMPARE(m_prompter->messageTexts(), QStringList());
        QVERIFY(m_report.modified);
        QCOMPARE(m_report.row.PageOrientation, 1);
        QCOMPARE(preview->pageSettings().PageWidth, 297);
        QVERIFY(preview->pageImage->width() > preview->pageImage->height());
        QCOMPARE(preview->pageImage->y(), 5);
    }

    // How many photos a page holds is chosen in page setup, by keyboard too; OK keeps a changed
    // choice in config.ini, where the pages take it from (an open preview at once); Cancel
    // keeps nothing; a config.ini that cannot be written is told and the dialog stays open.
    void photosPerPageFromPageSetup()
    {
        // Four small sample photos with numbered captions are added to the entries.
        for (int i = 0; i < 4; ++i) {
            PrintedPhoto p;
            p.caption = QStringLiteral("裂缝%1").arg(i + 1);
            p.image = samplePhotoJpeg(QSize(64, 48), i);
            m_source->entries().photos << p;
        }
        // The report takes the number of photos per page from config.ini, which holds no value
        // yet, so the number is 2.
        m_report.photosPerPageFromConfig = true;
        QCOMPARE(LoadPhotosPerPage(), 2);
        auto preview = openPreview();
        QVERIFY(preview);
        // Four pages with 2 photos on each photo page.
        QCOMPARE(preview->pageCount(), 4);

        // Queues the dialog's answer before the modal click: pick the given combo entry, then
        // press OK or Cancel.
        const auto choose = [this](int index, bool ok) {
            QTimer::singleShot(0, this, [index, ok] {
                auto *dialog = qobject_cast<PageSetupDialog *>(QApplication::activeModalWidget());
                QVERIFY(dialog);
                QCOMPARE(dialog->cbbPhotosPerPage->objectName(),
                         QStringLiteral("cbbPhotosPerPage"));
                dialog->cbbPhotosPerPage->setCurrentIndex(index);
                QTest::mouseClick(ok ? dialog->BBT_OK : dialog->BBT_Cancel, Qt::LeftButton);
            });
        };
        // Entry 1 is 4 per page: OK stores "4" in config.ini and the open preview recounts at once
        // to 3 pages, the same number reportPages now gives for the report.
        choose(1, true);
        QTest::mouseClick(preview->pageSetupButton, Qt::LeftButton);
        QCOMPARE(m_prompter->messageTexts(), QStringList());
        QCOMPARE(IniFile(appState().configPath())
                     .readString(QStringLiteral("PageSetup"), QStringLiteral("PhotosPerPage"), {}),
                 QStringLiteral("4"));
        QCOMPARE(preview->pageCount(), 3);
        QCOMPARE(int(reportPages(m_report.reportEntries(), m_report.row).size()), 3);
        // Entry 0 with Cancel: config.ini keeps 4 and the preview keeps its 3 pages.
        choose(0, false);
        QTest::mouseClick(preview->pageSetupButton, Qt::LeftButton);
        QCOMPARE(LoadPhotosPerPage(), 4);
        QCOMPARE(preview->pageCount(), 3);
        // The preview is closed before the dialog is opened on its own.
        preview.reset();

        // Reached by its label's accelerator, changed with the arrow keys.
        auto dialog = openPageSetup();
        QVERIFY(dialog);
        QCOMPARE(dialog->photosPerPage(), 4);
        // Alt+Z, the accelerator of the combo's label, moves the focus into the combo, and Up
        // steps back to the previous entry, 2 per page.
        QTest::keyClick(dialog.get(), Qt::Key_Z, Qt::AltModifier);
        QVERIFY(dialog->cbbPhotosPerPage->hasFocus());
        QTest::keyClick(dialog->cbbPhotosPerPage, Qt::Key_Up);
        QCOMPARE(dialog->photosPerPage(), 2);
        // config.ini cannot be replaced (a folder stands in its place): told, the dialog stays.
        QVERIFY(QFile::remove(appState().configPath()));
        QVERIFY(QDir().mkdir(appState().configPath()));
        // With a folder where config.ini should be, OK cannot write, so exactly one message
        // appears and the dialog stays open.
        QTest::mouseClick(dialog->BBT_OK, Qt::LeftButton);
        QCOMPARE(m_prompter->messageTexts().size(), 1);
        QVERIFY2(
            m_prompter->messageTexts().first().startsWith(QStringLiteral("不能保存每页照片数!")),
            qPrintable(m_prompter->messageTexts().first()));
        QVERIFY(dialog->isVisible());
        // Once the folder is gone, OK writes 2 and the dialog closes.
        QVERIFY(QDir().rmdir(appState().configPath()));
        QTest::mouseClick(dialog->BBT_OK, Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(LoadPhotosPerPage(), 2);
    }

    // Anything but 4 in config.ini is 2.
    void photosPerPageRead_data()
    {
        // Rows give the text written to PhotosPerPage and the number expected back.
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("4") << "4" << 4;
        QTest::newRow("2") << "2" << 2;
        QTest::newRow("3") << "3" << 2;
        QTest::newRow("text") << "四" << 2;
        QTest::newRow("missing") << QString() << 2;
    }
    void photosPerPageRead()
    {
        QFETCH(QString, value);
        QFETCH(int, expected);
        // A null value leaves the key unwritten, so the missing row reads a config without that
        // key.
        if (!value.isNull())
            IniFile(appState().configPath())
                .writeString(QStringLiteral("PageSetup"), QStringLiteral("PhotosPerPage"), value);
        QCOMPARE(LoadPhotosPerPage(), expected);
    }
};

// QTEST_MAIN builds the application object the widgets need and runs each private slot between
// init and cleanup.
QTEST_MAIN(TestPrintWindows)
#include "tst_printwindows.moc"
