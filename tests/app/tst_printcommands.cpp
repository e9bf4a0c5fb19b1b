// The print commands of the main window on a real report database: preview, page setup, print
// and the PDF export, reaching the report window through its print adapter.
#include "Dataset.h"
#include "FileLimits.h"
#include "FixedClock.h"
#include "GuiDriver.h"
#include "IniFile.h"
#include "MainWindow.h"
#include "OptionsDialog.h"
#include "PageSetupDialog.h"
#include "PreviewWindow.h"
#include "PrintFakes.h"
#include "PrinterSetup.h"
#include "ProcessState.h"
#include "ReportDatabase.h"
#include "ReportWindow.h"
#include "ScriptedPrompter.h"
#include "Sql.h"
#include "StartUp.h"
#include "Unprivileged.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {
// Returns the SHA-256 of the whole file, or an empty array when the file cannot be opened. Tests
// compare a hash taken before an action with one taken after it to prove that the file kept every
// byte.
QByteArray fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Lists every name in the folder, hidden and system entries included, without . and .. entries. A
// temporary file left behind under any name therefore shows up as a difference between two
// listings.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// Writes a fixture file whole, truncating anything already there. A failed open or a short write
// ends the whole run through qFatal, so no test goes on with a half-written fixture.
void writePlain(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write the fixture %s", qPrintable(path));
}

// pdftotext writes to standard output when the output name is "-". If the process does not finish
// within QProcess's default wait, the result is an empty string, and any contains() check on it
// fails.
QString pdfText(const QString &file)
{
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
    return text.waitForFinished() ? QString::fromUtf8(text.readAll()) : QString();
}

// Takes the count from pdfinfo's "Pages:" line. Both an unfinished process and output without that
// line give -1, so a comparison with a real page count fails either way.
int pdfPages(const QString &file)
{
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {file});
    if (!info.waitForFinished()) return -1;
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)\\n"))
                       .match(QString::fromUtf8(info.readAll()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}
} // namespace

// init() gives each test a fresh prompter, a fixed clock and the two fake printers. cleanup()
// destroys the window first, then detaches the printer list, then drops the prompter and the
// clock.
class TestPrintCommands : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Holds the scripted answers to every prompt. Tests enqueue answers before a command and
    // afterwards read back the recorded calls and message texts.
    std::unique_ptr<ScriptedPrompter> m_prompter;
    std::unique_ptr<FixedClock> m_clock;
    std::unique_ptr<MainWindow> m_form;
    // Set anew by init() for every test; nothing here deletes it.
    FakePrinterList *m_printers = nullptr;

    // A shown frame with one report database open; with a stored report when asked.
    ReportWindow *openReport(bool withReport)
    {
        // A report file made by an earlier test is reused, so reportdb::create runs only the first
        // time for each name. The window, by contrast, is new on every call and replaces any
        // earlier one held in m_form.
        const QString path =
            m_dir.filePath(withReport ? QStringLiteral("a.had") : QStringLiteral("empty.had"));
        if (!QFile::exists(path)) reportdb::create(path);
        m_form = std::make_unique<MainWindow>(m_dir.path());
        m_form->resize(1000, 700);
        m_form->show();
        // Returns null when the frame never becomes active, so the caller's QVERIFY fails rather
        // than driving an inactive window.
        if (!QTest::qWaitForWindowActive(m_form.get())) return nullptr;
        ReportWindow *child = m_form->OpenDatabaseWindow(path);
        if (child && withReport) {
            // A file may have no report row yet, so one is appended to give the form a row to
            // fill. The address set next becomes the print title and the suggested export name
            // that printAndExport checks. save() stores it, so each test starts from an unmodified
            // report.
            if (child->ReportQuery().isEmpty()) child->RecordAppend();
            child->controls().labedtAddress1->setText(QStringLiteral("西湖区文一西路128号3幢"));
            if (!child->save()) return nullptr;
        }
        return child;
    }

private slots:
    // In test mode QStandardPaths points its writable locations at test folders, which keeps the
    // user's own settings out of these runs.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        resetProcessState();
        // Removing config.ini keeps page defaults written by an earlier test (see
        // nullPageSettingsTakeTheDefaults) out of this one.
        QFile::remove(m_dir.filePath(QStringLiteral("config.ini")));
        m_prompter = std::make_unique<ScriptedPrompter>();
        // With a fixed clock, anything stamped with the current time comes out the same on every
        // run.
        m_clock = std::make_unique<FixedClock>(QDateTime(QDate(2024, 5, 7), QTime(8, 0)));
        // Two fake printers are installed. noPdfAfterAFailure selects the second name to get a
        // device that writes a file.
        m_printers =
            installFakePrinters({QStringLiteral("办公室打印机"), QStringLiteral("PDF文件")});
    }
    void cleanup()
    {
        m_form.reset();
        appPrinter().setPrinterList(nullptr);
        m_prompter.reset();
        m_clock.reset();
    }

    void exportCommandInTheFileMenu()
    {
        // No database is open, so the export command must be disabled. The checks also pin its
        // object name, its text and its place in the menu: right after Print, then the batch
        // export, then a separator.
        m_form = std::make_unique<MainWindow>(m_dir.path());
        QAction *exportPdf = m_form->commands().Actn_FileExportPdf;
        QCOMPARE(exportPdf->objectName(), QStringLiteral("Actn_FileExportPdf"));
        QCOMPARE(exportPdf->text(), QStringLiteral("导出PDF(&D)..."));
        QVERIFY(!exportPdf->isEnabled());
        // The first action of the menu bar is taken to be the File menu.
        QMenu *file = m_form->menuBar()->actions().first()->menu();
        const QList<QAction *> entries = file->actions();
        const qsizetype print = entries.indexOf(m_form->commands().Actn_FilePrint);
        QVERIFY(print >= 0);
        // value() returns a null pointer past the end of the list, so a menu that is too short
        // fails this comparison.
        QCOMPARE(entries.value(print + 1), exportPdf);
        QCOMPARE(entries.value(print + 2), m_form->commands().actnFileBatchPdf);
        QVERIFY(entries.value(print + 3)->isSeparator());
    }

    void previewAndPageSetup()
    {
        ReportWindow *child = openReport(true);
        QVERIFY(child);
        QVERIFY(gui::trigger(m_form.get(), "Actn_FilePreview"));
        PreviewWindow *preview = m_form->previewWindow();
        QVERIFY(preview);
        QVERIFY(preview->isVisible());
        QCOMPARE(m_prompter->messageTexts(), QStringList());
        // A portrait page is taller than wide; the landscape check further down inverts this
        // comparison.
        QVERIFY(preview->pageImage->height() > preview->pageImage->width());

        // Page setup from the main window while the preview is open: landscape, OK.
        QTimer::singleShot(0, this, [] {
            // The page setup dialog is modal, so the trigger below blocks in the dialog's event
            // loop. This zero-delay timer runs inside that loop and finds the dialog as the active
            // modal widget.
            auto *dialog = qobject_cast<PageSetupDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->RB_Landscape->setChecked(true);
            QTest::mouseClick(dialog->BBT_OK, Qt::LeftButton);
        });
        QVERIFY(gui::trigger(m_form.get(), "Actn_FilePageSetup"));
        QCOMPARE(m_prompter->messageTexts(), QStringList());
        // OK writes the settings into the dataset row and leaves it in Edit state without storing
        // it. Orientation 1 with width 297 is the A4 sheet turned on its side, and the open
        // preview redraws wider than tall.
        QVERIFY(child->isModified());
        Dataset &ds = child->ReportQuery();
        QCOMPARE(ds.state(), Dataset::State::Edit); // in the row, not yet stored
        QCOMPARE(ds.integer(QStringLiteral("PageOrientation")), 1);
        QCOMPARE(ds.integer(QStringLiteral("PageWidth")), 297);
        QVERIFY(preview->pageImage->width() > preview->pageImage->height());

        // A second preview replaces the first.
        QVERIFY(gui::trigger(m_form.get(), "Actn_FilePreview"));
        // QTRY polls because the new preview may arrive through the event loop; it must be a
        // window other than the first one.
        QTRY_VERIFY(m_form->previewWindow() && m_form->previewWindow() != preview);
    }

    // Two windows, two reports of other papers: page setup, preview and export of one never see
    // or change the other's settings, whichever window was shown last.
    void eachReportKeepsItsPageSettings()
    {
        ReportWindow *first = openReport(true);
        QVERIFY(first);
        // The second file is remade on every run. reportdb::create gives it a report row, which
        // the check right after opening relies on.
        const QString second = m_dir.filePath(QStringLiteral("b5.had"));
        QFile::remove(second);
        reportdb::create(second);
        ReportWindow *b5 = m_form->OpenDatabaseWindow(second);
        QVERIFY(b5 && b5->ReportQuery().isEmpty() == false);
        // B5 paper is 182 by 257 mm. The settings go in through the window and are saved, so the
        // second report starts unmodified, with paper unlike the first report's A4.
        PageSettings paper = b5->pageSettings();
        paper.PageStyle = QStringLiteral("B5");
        paper.PageWidth = 182;
        paper.PageHeight = 257;
        QVERIFY(b5->setPageSettings(paper));
        QVERIFY(b5->save());
        QCOMPARE(first->pageSettings().PageStyle, QStringLiteral("A4"));

        // The page setup of the A4 report, shown after the B5 one was: Cancel, then OK.
        m_form->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(first->parentWidget()));
        QTimer::singleShot(0, this, [] {
            auto *dialog = qobject_cast<PageSetupDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->CBB_PageStyle->currentText(), QStringLiteral("A4"));
            // After this change, Cancel must leave the stored top margin at 18 and the report
            // unmodified.
            dialog->SPE_TopMargin->setValue(30);
            QTest::mouseClick(dialog->BBT_Cancel, Qt::LeftButton);
        });
        QVERIFY(gui::trigger(m_form.get(), "Actn_FilePageSetup"));
        QCOMPARE(first->pageSettings().TopMargin, 18);
        QVERIFY(!first->isModified());
        QTimer::singleShot(0, this, [] {
            auto *dialog = qobject_cast<PageSetupDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->SPE_TopMargin->setValue(30);
            QTest::mouseClick(dialog->BBT_OK, Qt::LeftButton);
        });
        QVERIFY(gui::trigger(m_form.get(), "Actn_FilePageSetup"));
        // OK changes only the active report. The A4 report gets margin 30 and is marked modified,
        // while the B5 settings still compare equal and B5 stays unmodified.
        QCOMPARE(first->pageSettings().TopMargin, 30);
        QVERIFY(first->isModified());
        QCOMPARE(b5->pageSettings(), paper);
        QVERIFY(!b5->isModified());

        // The preview of each shows its own paper.
        QVERIFY(gui::trigger(m_form.get(), "Actn_FilePreview"));
        QVERIFY(m_form->previewWindow());
        // The A4 margin of 30 was never saved, so the preview takes the window's current settings
        // rather than the file's.
        QCOMPARE(m_form->previewWindow()->pageSettings().TopMargin, 30);
        m_form->previewWindow()->close();
        m_form->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(b5->parentWidget()));
        QVERIFY(gui::trigger(m_form.get(), "Actn_FilePreview"));
        QVERIFY(m_form->previewWindow());
        QCOMPARE(m_form->previewWindow()->pageSettings(), paper);
        QCOMPARE(m_prompter->messageTexts(), QStringList());
    }

    void printAndExport()
    {
        // Without poppler's pdfinfo the test is skipped, not failed, because the page count of the
        // export is read with it.
        if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
            QSKIP("poppler-utils (pdfinfo) is not installed");
        ReportWindow *child = openReport(true);
        QVERIFY(child);
        // Answers the print dialog with one copy and no output file, so the job goes to the
        // recording device instead of a file.
        m_prompter->printAnswers.enqueue([](Prompter::PrintRequest &r) {
            r.copies = 1;
            r.outputFile.clear();
        });
        QVERIFY(gui::trigger(m_form.get(), "Actn_FilePrint"));
        // The cast relies on the fake printers installed in init() supplying a
        // RecordingPrintDevice. That device records documents and their pages.
        auto &device = static_cast<RecordingPrintDevice &>(appPrinter().device());
        QCOMPARE(device.documents.size(), 1);
        QCOMPARE(device.documents.first().title, QStringLiteral("西湖区文一西路128号3幢"));
        // Cover, form and the calculation sheet of a new report (graded by the 2016 method).
        QCOMPARE(device.documents.first().pages.size(), 3);

        const QString file = m_dir.filePath(QStringLiteral("导出.pdf"));
        // Answers the save dialog with this path. The name the dialog suggested is checked below:
        // the address plus ".pdf".
        m_prompter->fileAnswers.enqueue(file);
        QVERIFY(gui::trigger(m_form.get(), "Actn_FileExportPdf"));
        QCOMPARE(m_prompter->messageTexts(), QStringList());
        QCOMPARE(m_prompter->calls.last().file.fileName,
                 QStringLiteral("西湖区文一西路128号3幢.pdf"));
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {file});
        QVERIFY(info.waitForFinished());
        // The exported PDF has three pages, the same as the printed document above.
        QVERIFY(QString::fromUtf8(info.readAll())
                    .contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\n"))));
        // Printing and exporting read the report without marking it modified.
        QVERIFY(!child->isModified());
    }

    // An export that cannot be completed (the disk fills up, the folder is no folder, the old
    // PDF is read-only) leaves the old PDF byte for byte, says why in Chinese, and leaves no
    // temporary file.
    void exportFailureKeepsTheOldPdf_data()
    {
        // "how" picks the way the export is made to fail; "reason" is text the error message must
        // contain.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        QTest::newRow("disk full") << "full"
                                   << "文件太大";
        QTest::newRow("folder is a file") << "not a folder"
                                          << "不是文件夹";
        QTest::newRow("read-only PDF") << "read-only"
                                       << "只读";
    }
    void exportFailureKeepsTheOldPdf()
    {
        QFETCH(QString, how);
        QFETCH(QString, reason);
        if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
            QSKIP("poppler-utils (pdfinfo) is not installed");
        // A separate folder, whose name contains a space and non-ASCII characters, holds an old
        // PDF whose bytes every failure must leave intact.
        QTemporaryDir out;
        const QString folder = out.filePath(QStringLiteral("导出 文件"));
        QVERIFY(QDir().mkpath(folder));
        QString file = folder + QStringLiteral("/报告.pdf");
        writePlain(file, "%PDF-1.4 the old report");
        // 32 KiB is the file-size limit for the disk-full row. The first export below proves that
        // a whole PDF of this report is larger than the limit, so the limited export has to fail.
        constexpr int Limit = 32 * 1024;
        ReportWindow *child = openReport(true);
        QVERIFY(child);
        if (how == QLatin1String("full")) {
            // The whole PDF is larger than what the disk takes.
            const QString whole = out.filePath(QStringLiteral("完整.pdf"));
            m_prompter->fileAnswers.enqueue(whole);
            QVERIFY(gui::trigger(m_form.get(), "Actn_FileExportPdf"));
            QVERIFY(QFileInfo(whole).size() > Limit);
            // The probe PDF lies outside the folder that is checked, and it is removed anyway.
            QVERIFY(QFile::remove(whole));
        } else if (how == QLatin1String("not a folder")) {
            // Appending a name to a file path asks for a file inside a regular file, which the
            // file system refuses.
            file = file + QStringLiteral("/报告.pdf");
        } else {
            // When rerunUnprivileged() returns true, this row ends here without any checks. The
            // isWritable check below skips the row when file permissions do not stop the current
            // user.
            if (rerunUnprivileged()) return;
            QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
            if (QFileInfo(file).isWritable()) QSKIP("root writes through file permissions");
        }
        // The listing and the hash are taken after all setup, so the failing export is the only
        // thing that could change them.
        const QStringList before = entries(folder);
        const QByteArray old = fileHash(folder + QStringLiteral("/报告.pdf"));
        // Drops the calls recorded during the disk-full probe, so only the failing export's
        // messages are counted.
        m_prompter->calls.clear();
        m_prompter->fileAnswers.enqueue(file);
        {
            // The size limit holds only inside this scope and is lifted before the checks run.
            // Rows other than disk full pass RLIM_INFINITY.
            FileSizeLimit limit(how == QLatin1String("full") ? Limit : RLIM_INFINITY);
            QVERIFY(gui::trigger(m_form.get(), "Actn_FileExportPdf"));
        }
        const QStringList shown = m_prompter->messageTexts();
        // Requires exactly one message that starts with the export error heading and names the
        // row's reason; on failure every shown text is printed.
        QVERIFY2(shown.size() == 1 && shown.first().startsWith(QStringLiteral("导出PDF错误!\n")) &&
                     shown.first().contains(reason),
                 qPrintable(shown.join(QStringLiteral(" | "))));
        // Same bytes in the old PDF and the same folder listing: the failed export replaced
        // nothing and left no temporary file.
        QCOMPARE(fileHash(folder + QStringLiteral("/报告.pdf")), old);
        QCOMPARE(entries(folder), before);
    }

    // An exported PDF is a document like any other: made with the user's umask, and a PDF it
    // replaces keeps its mode.
    void exportedPdfFollowsTheUmask()
    {
        ReportWindow *child = openReport(true);
        QVERIFY(child);
        QTemporaryDir out;
        const QString file = out.filePath(QStringLiteral("报告.pdf"));
        {
            // Under umask 022 a new file gets 0666 & ~022 = 0644.
            const ScopedUmask scoped{022};
            m_prompter->fileAnswers.enqueue(file);
            QVERIFY(gui::trigger(m_form.get(), "Actn_FileExportPdf"));
        }
        QCOMPARE(m_prompter->messageTexts(), QStringList());
        QCOMPARE(fileMode(file), 0644);
        // The mode is set to 0640 by hand. A new file made under umask 077 would get 0600, so
        // reading 0640 after the second export shows that the replaced PDF kept its mode.
        QVERIFY(
            QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        {
            const ScopedUmask scoped{077};
            m_prompter->fileAnswers.enqueue(file);
            QVERIFY(gui::trigger(m_form.get(), "Actn_FileExportPdf"));
        }
        QCOMPARE(fileMode(file), 0640);
        // Only the PDF remains in the folder after two exports, with no temporary file next to it.
        QCOMPARE(entries(out.path()), QStringList{QStringLiteral("报告.pdf")});
    }

    // A PDF has no printer offset: a report with no top (landscape: left) margin, as the page
    // setup allows, is exported whole without a message.
    void exportWithoutMargin_data()
    {
        // Each row supplies the tail of an SQL UPDATE ... SET clause.
        QTest::addColumn<QString>("settings");
        QTest::newRow("portrait, top margin 0") << "TopMargin = 0";
        QTest::newRow("landscape, left margin 0")
            << "PageOrientation = 1, PageWidth = 297, PageHeight = 210, LeftMargin = 0";
    }
    void exportWithoutMargin()
    {
        QFETCH(QString, settings);
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("poppler-utils (pdftotext) is not installed");
        const QString path = m_dir.filePath(QStringLiteral("无边距.had"));
        QFile::remove(path);
        reportdb::create(path);
        {
            // A raw SQLite connection writes the row directly, so the values never pass through
            // the page setup dialog. The insert gives an A4 portrait page, 210 by 297, which the
            // row's SET clause then changes.
            const sql::Connection raw = sql::Connection::openSqlite(path, QStringLiteral("raw"));
            sql::exec(raw.database(),
                      QStringLiteral("insert into ProjectTab (FileNo, Address, ApprCircs, "
                                     "PageStyle, PageWidth, PageHeight, RowMaxCharCount, "
                                     "ApprCircsRowCount) values ('1', '西湖区文一西路128号3幢', "
                                     "'墙体开裂', 'A4', 210, 297, 49, 88)"));
            // The clause is pasted into the SQL as it stands; it only ever comes from the data
            // rows above.
            sql::exec(raw.database(), QStringLiteral("update ProjectTab set ") + settings);
        }
        m_form = std::make_unique<MainWindow>(m_dir.path());
        m_form->show();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        QVERIFY(m_form->OpenDatabaseWindow(path));
        QTemporaryDir out;
        const QString file = out.filePath(QStringLiteral("报告.pdf"));
        m_prompter->fileAnswers.enqueue(file);
        QVERIFY(gui::trigger(m_form.get(), "Actn_FileExportPdf"));
        QCOMPARE(m_prompter->messageTexts(), QStringList());
        // This inserted row exports to two pages. The address must be found in the PDF's text for
        // the report to count as exported whole.
        QCOMPARE(pdfPages(file), 2);
        QVERIFY(pdfText(file).contains(QStringLiteral("西湖区文一西路128号3幢")));
    }

    // A page that fails to draw is told, and the PDF printer then writes no file: a blank page
    // would pass for the report.
    void noPdfAfterAFailure()
    {
        ReportWindow *child = openReport(true);
        QVERIFY(child);
        // Selecting the second fake printer gives a device that writes a file, which writesFile()
        // confirms below.
        appPrinter().selectPrinter(QStringLiteral("PDF文件"));
        QVERIFY(gui::trigger(m_form.get(), "Actn_FilePreview"));
        PreviewWindow *preview = m_form->previewWindow();
        QVERIFY(preview);
        // Overwrites Temp/1.Tmp in the window's folder after the preview has opened. The message
        // expected below shows that the current-page print fails on this content.
        writePlain(m_dir.filePath(QStringLiteral("Temp/1.Tmp")), QByteArray(40, '\x7f'));
        m_prompter->calls.clear();
        m_prompter->fileAnswers.enqueue(m_dir.filePath(QStringLiteral("当前页.pdf")));
        QTest::mouseClick(preview->printCurrentButton, Qt::LeftButton);
        const QStringList shown = m_prompter->messageTexts();
        QVERIFY2(shown == QStringList{QStringLiteral("打印当前页错误!\n文件格式不对...")},
                 qPrintable(shown.join(QStringLiteral(" | "))));
        auto &device = static_cast<RecordingPrintDevice &>(appPrinter().device());
        // The device began one document and aborted it without ever ending it, so no PDF was
        // finished.
        QVERIFY(device.writesFile());
        QCOMPARE(device.documents.size(), 1);
        QVERIFY(device.documents.first().aborted);
        QVERIFY(!device.documents.first().ended);
    }

    // Page settings another program left in a row, far outside what the page setup allows: the
    // pages are laid out with values in range (clean under the sanitizers), nothing is said, and
    // the row keeps its values until the report is saved.
    void absurdPageSettingsInTheRow_data()
    {
        // The text row is quoted so that SQLite stores it as text rather than as a number.
        QTest::addColumn<QString>("value"); // as SQL
        QTest::newRow("largest int") << "2147483647";
        QTest::newRow("smallest int") << "-2147483648";
        QTest::newRow("far beyond, as text") << "'1e300'";
    }
    void absurdPageSettingsInTheRow()
    {
        QFETCH(QString, value);
        const QString path = m_dir.filePath(QStringLiteral("页面 设置.had"));
        QFile::remove(path);
        reportdb::create(path);
        {
            const sql::Connection raw = sql::Connection::openSqlite(path, QStringLiteral("raw"));
            // Columns 1 to 21 of PageSettings::columnNames() all get the same extreme value, and
            // the paper style is set to a custom name.
            QStringList sets{QStringLiteral("PageStyle = '自定义纸张'")};
            for (int i = 1; i <= 21; ++i)
                sets << PageSettings::columnNames().at(i) + QStringLiteral(" = %1").arg(value);
            sql::exec(raw.database(),
                      QStringLiteral("insert into ProjectTab (FileNo, Address, ApprCircs) values "
                                     "('1', '西湖区文一西路128号3幢', '墙体开裂')"));
            sql::exec(raw.database(),
                      QStringLiteral("update ProjectTab set ") + sets.join(QStringLiteral(", ")));
        }
        // The hash is taken before any window opens the file; it is compared after the window has
        // been destroyed.
        const QByteArray before = fileHash(path);

        m_form = std::make_unique<MainWindow>(m_dir.path());
        m_form->resize(1000, 700);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        ReportWindow *child = m_form->OpenDatabaseWindow(path);
        QVERIFY(child);
        const PageSettings &live = child->pageSettings();
        // Every one of the 21 live values must lie within its range, while the row keeps its own
        // values. Width 210 and CovPrnSelAssessor 1 show which value two of the fields got.
        for (int i = 1; i <= 21; ++i) {
            const PageSettings::Range &r = PageSettings::range(i);
            QVERIFY2(live.intField(i) >= r.minimum && live.intField(i) <= r.maximum,
                     qPrintable(PageSettings::columnNames().at(i)));
        }
        QCOMPARE(live.PageWidth, 210);
        QCOMPARE(live.CovPrnSelAssessor, 1);

        // Both pages in the preview, the page setup over it, a print of both pages.
        QVERIFY(gui::trigger(m_form.get(), "Actn_FilePreview"));
        PreviewWindow *preview = m_form->previewWindow();
        QVERIFY(preview);
        QTest::mouseClick(preview->nextButton, Qt::LeftButton);
        QTimer::singleShot(0, this, [] {
            auto *dialog = qobject_cast<PageSetupDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            // The dialog shows the in-range values: width 210 and 49 characters per row.
            QCOMPARE(dialog->SPE_PageWidth->value(), 210);
            QCOMPARE(dialog->SPE_RowMaxCharCount->value(), 49);
            QTest::mouseClick(dialog->BBT_Cancel, Qt::LeftButton);
        });
        QVERIFY(gui::trigger(m_form.get(), "Actn_FilePageSetup"));
        m_prompter->printAnswers.enqueue([](Prompter::PrintRequest &r) {
            r.copies = 1;
            r.outputFile.clear();
        });
        QVERIFY(gui::trigger(m_form.get(), "Actn_FilePrint"));
        auto &device = static_cast<RecordingPrintDevice &>(appPrinter().device());
        QCOMPARE(device.documents.size(), 1);
        // Both pages are printed, with no message shown.
        QCOMPARE(device.documents.first().pages.size(), 2);
        QCOMPARE(m_prompter->messageTexts(), QStringList());

        // Nothing was stored: the row, and the file, are as the other program left them.
        QVERIFY(!child->isModified());
        // Browse state means no edit is pending on the row.
        QCOMPARE(child->ReportQuery().state(), Dataset::State::Browse);
        // The window is destroyed before the file is hashed again.
        m_form.reset();
        QCOMPARE(fileHash(path), before);
    }

    // A row without page settings (as another program or a server's SQL may leave it) is laid
    // out with a new report's settings, and the preview's note line says so; nothing is stored.
    void nullPageSettingsTakeTheDefaults()
    {
        const QString path = m_dir.filePath(QStringLiteral("无页面设置.had"));
        QFile::remove(path);
        reportdb::create(path);
        {
            const sql::Connection raw = sql::Connection::openSqlite(path, QStringLiteral("raw"));
            sql::exec(raw.database(),
                      QStringLiteral("insert into ProjectTab (FileNo, Address, ApprCircs) values "
                                     "('1', '西湖区文一西路128号3幢', '墙体开裂')"));
        }
        const QString ini = m_dir.filePath(QStringLiteral("config.ini"));
        QFile::remove(ini);
        // The scope guard removes the ini even when a QVERIFY returns early.
        const auto removeIni = qScopeGuard([ini] { QFile::remove(ini); });
        // Setting one default, ApprCircsRowCount to 60, lets the defaults applied to the row be
        // told apart from built-in values.
        IniFile(ini).writeInteger(QStringLiteral("PageSetup"), QStringLiteral("ApprCircsRowCount"),
                                  60);
        const QByteArray before = fileHash(path);
        m_form = std::make_unique<MainWindow>(m_dir.path());
        m_form->resize(1000, 700);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        ReportWindow *child = m_form->OpenDatabaseWindow(path);
        QVERIFY(child);
        // The live settings must equal LoadPageDefaults(), and those must carry the 60 from the
        // ini.
        QVERIFY(child->pageSettings() == LoadPageDefaults());
        QCOMPARE(child->pageSettings().ApprCircsRowCount, 60);
        QVERIFY(gui::trigger(m_form.get(), "Actn_FilePreview"));
        PreviewWindow *preview = m_form->previewWindow();
        QVERIFY(preview);
        // The note label must be visible inside the preview and say that no page settings were
        // saved.
        QVERIFY(preview->LabFormFit->isVisibleTo(preview));
        QVERIFY2(preview->LabFormFit->text().contains(QStringLiteral("没有保存页面设置")),
                 qPrintable(preview->LabFormFit->text()));
        QCOMPARE(m_prompter->messageTexts(), QStringList());
        QVERIFY(!child->isModified());
        m_form.reset();
        QCOMPARE(fileHash(path), before);
    }

    void emptyReportList()
    {
        // No report in the list: the preview shows the entries with a new report's settings and
        // leaves the window alone.
        ReportWindow *child = openReport(false);
        QVERIFY(child);
        // Deletes reports one at a time, answering Yes to each confirmation. Every pass must
        // shrink the record count, so the loop cannot spin.
        while (!child->ReportQuery().isEmpty()) {
            const int before = child->ReportQuery().recordCount();
            m_prompter->answers.enqueue(Prompter::Yes);
            child->RecordDelete();
            QVERIFY(child->ReportQuery().recordCount() < before);
        }
        // The modified flag and the prompts are reset after the deletions, so the checks below see
        // only what the preview does.
        child->setModified(false);
        m_prompter->clear();
        QVERIFY(gui::trigger(m_form.get(), "Actn_FilePreview"));
        QVERIFY(m_form->previewWindow());
        QCOMPARE(m_prompter->messageTexts(), QStringList());
        QVERIFY(!child->isModified());
    }

    // The program's set-up keeps the wheel off every combo box, spin box and date picker of its
    // dialogs that does not have the focus. Last: the set-up changes the application's font.
    void wheelLeavesDialogValuesAlone()
    {
        // Runs the program's set-up on this QApplication before any dialog is built.
        startup::PrepareApplication();
        // Collects the dialog's combo boxes and spin boxes; date pickers are QAbstractSpinBox too.
        // It sends each unfocused one wheel events at its point (2,2) and returns the object names
        // whose shown text changed.
        const auto changedByWheel = [](QWidget *dialog) {
            QStringList changed;
            const auto valueOf = [](QWidget *w) {
                if (auto *combo = qobject_cast<QComboBox *>(w)) return combo->currentText();
                // Anything that is not a combo box here is a spin box, since only those two kinds
                // are collected.
                return qobject_cast<QAbstractSpinBox *>(w)->text();
            };
            QList<QWidget *> fields;
            for (auto *combo : dialog->findChildren<QComboBox *>())
                fields << combo;
            for (auto *spin : dialog->findChildren<QAbstractSpinBox *>())
                fields << spin;
            for (QWidget *w : fields) {
                if (w->hasFocus()) continue;
                const QString before = valueOf(w);
                // One notch back and two forward is a net notch up. A single notch each way would
                // cancel out and hide a field that takes the wheel.
                for (const int delta : {-120, 120, 120}) {
                    QWheelEvent event(QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), QPoint(),
                                      QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                                      Qt::NoScrollPhase, false);
                    QApplication::sendEvent(w, &event);
                }
                if (valueOf(w) != before) changed << w->objectName();
            }
            return changed;
        };
        QVERIFY(openReport(true));
        // Starts as a sentinel, so the comparison below fails if the timer never found the dialog.
        QStringList changed{QStringLiteral("not reached")};
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<PageSetupDialog *>(QApplication::activeModalWidget());
            if (!dialog) return;
            changed = changedByWheel(dialog);
            // reject() closes the dialog, which lets the trigger below return.
            dialog->reject();
        });
        QVERIFY(gui::trigger(m_form.get(), "Actn_FilePageSetup"));
        QCOMPARE(changed, QStringList());

        // The options command returns while its dialog is still open as a child of the main
        // window, so the dialog is checked directly and then rejected.
        QVERIFY(gui::trigger(m_form.get(), "Actn_OptionConfig"));
        auto *options = m_form->findChild<OptionsDialog *>();
        QVERIFY(options);
        QCOMPARE(changedByWheel(options), QStringList());
        options->reject();
    }
};

// Creates the QApplication the widgets need and runs each private slot as a test, with init() and
// cleanup() around each one.
QTEST_MAIN(TestPrintCommands)
#include "tst_printcommands.moc"
