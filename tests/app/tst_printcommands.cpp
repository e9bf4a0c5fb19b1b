// The print commands of the main window on a real report database: preview, page setup, print
// and the PDF export, reaching the report window through its print adapter.
#include "ChildWin.h"
#include "ConfigDialog.h"
#include "Dataset.h"
#include "FixedClock.h"
#include "GuiDriver.h"
#include "MainForm.h"
#include "PageSetup.h"
#include "Preview.h"
#include "PrintFakes.h"
#include "PrinterSetup.h"
#include "ProcessState.h"
#include "ReportDatabase.h"
#include "ScriptedPrompter.h"
#include "Sql.h"
#include "StartUp.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QLineEdit>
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
QByteArray fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}
} // namespace

class TestPrintCommands : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<ScriptedPrompter> m_prompter;
    std::unique_ptr<FixedClock> m_clock;
    std::unique_ptr<TMainForm> m_form;
    FakePrinterList *m_printers = nullptr;

    // A shown frame with one report database open; with a stored report when asked.
    TfrmChildWin *openReport(bool withReport)
    {
        const QString path =
            m_dir.filePath(withReport ? QStringLiteral("a.had") : QStringLiteral("empty.had"));
        if (!QFile::exists(path)) reportdb::create(path);
        m_form = std::make_unique<TMainForm>(m_dir.path());
        m_form->resize(1000, 700);
        m_form->show();
        if (!QTest::qWaitForWindowActive(m_form.get())) return nullptr;
        TfrmChildWin *child = m_form->OpenDatabaseWindow(path);
        if (child && withReport) {
            if (child->ReportQuery().isEmpty()) child->RecordAppend();
            child->controls().labedtAddress1->setText(QStringLiteral("西湖区文一西路128号3幢"));
            if (!child->save()) return nullptr;
        }
        return child;
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        resetProcessState();
        QFile::remove(m_dir.filePath(QStringLiteral("config.ini")));
        m_prompter = std::make_unique<ScriptedPrompter>();
        m_clock = std::make_unique<FixedClock>(QDateTime(QDate(2024, 5, 7), QTime(8, 0)));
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
        m_form = std::make_unique<TMainForm>(m_dir.path());
        QAction *exportPdf = m_form->commands().Actn_FileExportPdf;
        QCOMPARE(exportPdf->objectName(), QStringLiteral("Actn_FileExportPdf"));
        QCOMPARE(exportPdf->text(), QStringLiteral("导出PDF(&D)..."));
        QVERIFY(!exportPdf->isEnabled());
        QMenu *file = m_form->menuBar()->actions().first()->menu();
        const QList<QAction *> entries = file->actions();
        const qsizetype print = entries.indexOf(m_form->commands().Actn_FilePrint);
        QVERIFY(print >= 0);
        QCOMPARE(entries.value(print + 1), exportPdf);
        QVERIFY(entries.value(print + 2)->isSeparator());
    }

    void previewAndPageSetup()
    {
        TfrmChildWin *child = openReport(true);
        QVERIFY(child);
        QVERIFY(gui::trigger(m_form.get(), "Actn_FilePreview"));
        TFrm_Preview *preview = m_form->previewWindow();
        QVERIFY(preview);
        QVERIFY(preview->isVisible());
        QCOMPARE(m_prompter->messageTexts(), QStringList());
        QVERIFY(preview->Image1->height() > preview->Image1->width());

        // Page setup from the main window while the preview is open: landscape, OK.
        QTimer::singleShot(0, this, [] {
            auto *dialog = qobject_cast<TFrm_PageSetup *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->RB_Landscape->setChecked(true);
            QTest::mouseClick(dialog->BBT_OK, Qt::LeftButton);
        });
        QVERIFY(gui::trigger(m_form.get(), "Actn_FilePageSetup"));
        QCOMPARE(m_prompter->messageTexts(), QStringList());
        QVERIFY(child->isModified());
        Dataset &ds = child->ReportQuery();
        QCOMPARE(ds.state(), Dataset::State::Edit); // in the row, not yet stored
        QCOMPARE(ds.integer(QStringLiteral("PageOrientation")), 1);
        QCOMPARE(ds.integer(QStringLiteral("PageWidth")), 297);
        QVERIFY(preview->Image1->width() > preview->Image1->height());

        // A second preview replaces the first.
        QVERIFY(gui::trigger(m_form.get(), "Actn_FilePreview"));
        QTRY_VERIFY(m_form->previewWindow() && m_form->previewWindow() != preview);
    }

    void printAndExport()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
            QSKIP("poppler-utils (pdfinfo) is not installed");
        TfrmChildWin *child = openReport(true);
        QVERIFY(child);
        m_prompter->printAnswers.enqueue([](Prompter::PrintRequest &r) {
            r.copies = 1;
            r.outputFile.clear();
        });
        QVERIFY(gui::trigger(m_form.get(), "Actn_FilePrint"));
        auto &device = static_cast<RecordingPrintDevice &>(appPrinter().device());
        QCOMPARE(device.documents.size(), 1);
        QCOMPARE(device.documents.first().title, QStringLiteral("西湖区文一西路128号3幢"));
        QCOMPARE(device.documents.first().pages.size(), 2);

        const QString file = m_dir.filePath(QStringLiteral("导出.pdf"));
        m_prompter->fileAnswers.enqueue(file);
        QVERIFY(gui::trigger(m_form.get(), "Actn_FileExportPdf"));
        QCOMPARE(m_prompter->messageTexts(), QStringList());
        QCOMPARE(m_prompter->calls.last().file.fileName,
                 QStringLiteral("西湖区文一西路128号3幢.pdf"));
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {file});
        QVERIFY(info.waitForFinished());
        QVERIFY(QString::fromUtf8(info.readAll())
                    .contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n"))));
        QVERIFY(!child->isModified());
    }

    // Page settings another program left in a row, far outside what the page setup allows: the
    // pages are laid out with values in range (clean under the sanitizers), nothing is said, and
    // the row keeps its values until the report is saved.
    void absurdPageSettingsInTheRow_data()
    {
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
            QStringList sets{QStringLiteral("PageStyle = '自定义纸张'")};
            for (int i = 1; i <= 21; ++i)
                sets << PageSettings::columnNames().at(i) + QStringLiteral(" = %1").arg(value);
            sql::exec(raw.database(),
                      QStringLiteral("insert into ProjectTab (FileNo, Address, ApprCircs) values "
                                     "('1', '西湖区文一西路128号3幢', '墙体开裂')"));
            sql::exec(raw.database(),
                      QStringLiteral("update ProjectTab set ") + sets.join(QStringLiteral(", ")));
        }
        const QByteArray before = fileHash(path);

        m_form = std::make_unique<TMainForm>(m_dir.path());
        m_form->resize(1000, 700);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        TfrmChildWin *child = m_form->OpenDatabaseWindow(path);
        QVERIFY(child);
        const PageSettings &live = livePageSettings();
        for (int i = 1; i <= 21; ++i) {
            const PageSettings::Range &r = PageSettings::range(i);
            QVERIFY2(live.intField(i) >= r.minimum && live.intField(i) <= r.maximum,
                     qPrintable(PageSettings::columnNames().at(i)));
        }
        QCOMPARE(live.PageWidth, 210);
        QCOMPARE(live.CovPrnSelAssessor, 1);

        // Both pages in the preview, the page setup over it, a print of both pages.
        QVERIFY(gui::trigger(m_form.get(), "Actn_FilePreview"));
        TFrm_Preview *preview = m_form->previewWindow();
        QVERIFY(preview);
        QTest::mouseClick(preview->bitbtnNext, Qt::LeftButton);
        QTimer::singleShot(0, this, [] {
            auto *dialog = qobject_cast<TFrm_PageSetup *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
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
        QCOMPARE(device.documents.first().pages.size(), 2);
        QCOMPARE(m_prompter->messageTexts(), QStringList());

        // Nothing was stored: the row, and the file, are as the other program left them.
        QVERIFY(!child->isModified());
        QCOMPARE(child->ReportQuery().state(), Dataset::State::Browse);
        m_form.reset();
        QCOMPARE(fileHash(path), before);
    }

    void emptyReportList()
    {
        // No report in the list: the preview shows the entries with a new report's settings and
        // leaves the window alone.
        TfrmChildWin *child = openReport(false);
        QVERIFY(child);
        while (!child->ReportQuery().isEmpty()) {
            const int before = child->ReportQuery().recordCount();
            m_prompter->answers.enqueue(Prompter::Yes);
            child->RecordDelete();
            QVERIFY(child->ReportQuery().recordCount() < before);
        }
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
        startup::PrepareApplication();
        const auto changedByWheel = [](QWidget *dialog) {
            QStringList changed;
            const auto valueOf = [](QWidget *w) {
                if (auto *combo = qobject_cast<QComboBox *>(w)) return combo->currentText();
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
        QStringList changed{QStringLiteral("not reached")};
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<TFrm_PageSetup *>(QApplication::activeModalWidget());
            if (!dialog) return;
            changed = changedByWheel(dialog);
            dialog->reject();
        });
        QVERIFY(gui::trigger(m_form.get(), "Actn_FilePageSetup"));
        QCOMPARE(changed, QStringList());

        QVERIFY(gui::trigger(m_form.get(), "Actn_OptionConfig"));
        auto *options = m_form->findChild<TFrm_Config *>();
        QVERIFY(options);
        QCOMPARE(changedByWheel(options), QStringList());
        options->reject();
    }
};

QTEST_MAIN(TestPrintCommands)
#include "tst_printcommands.moc"
