// The options dialog and config.ini.
#include "AppState.h"
#include "GuiDriver.h"
#include "IniFile.h"
#include "MainWindow.h"
#include "OptionsDialog.h"
#include "ProcessState.h"
#include "ReportDatabase.h"
#include "ReportWindow.h"
#include "ScriptedPrompter.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

// Each test slot gets a new temporary folder, a new prompter and a new main window from init().
// cleanup() destroys them in the reverse order, so the window is gone before the prompter and
// before the folder it was given.
class TestOptions : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Tests read its recorded calls and messageTexts() to see what the application asked or
    // reported. An empty list means nothing was shown.
    std::unique_ptr<ScriptedPrompter> m_prompter;
    std::unique_ptr<MainWindow> m_form;

    // config.ini sits directly in the temporary folder the window was constructed with, so tests
    // write and read it there.
    QString configPath() const { return m_dir->filePath(QStringLiteral("config.ini")); }
    OptionsDialog *openDialog()
    {
        // Returns null if the menu action cannot be triggered, if no OptionsDialog child exists,
        // or if it is not both visible and modal. Callers QVERIFY the result, so a failure ends
        // the test instead of dereferencing null.
        if (!gui::trigger(m_form.get(), "Actn_OptionConfig")) return nullptr;
        auto *dialog = m_form->findChild<OptionsDialog *>();
        return dialog && dialog->isVisible() && dialog->isModal() ? dialog : nullptr;
    }
    // Near the left edge: a check box takes clicks on its box and caption only.
    static void click(QAbstractButton *b)
    {
        // For example, a 16-pixel-wide box is clicked at x = 8 and a 200-pixel-wide row at x = 10,
        // both at half the height.
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(qMin(10, b->width() / 2), b->height() / 2));
    }

private slots:
    void init()
    {
        // Called first so that process-wide state changed by an earlier slot does not carry into
        // this one.
        resetProcessState();
        m_dir = std::make_unique<QTemporaryDir>();
        m_prompter = std::make_unique<ScriptedPrompter>();
        m_form = std::make_unique<MainWindow>(m_dir->path());
        m_form->show();
        // click() sends real mouse events, so the window must be on screen before any dialog is
        // opened from it.
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }
    void cleanup()
    {
        m_form.reset();
        m_prompter.reset();
        m_dir.reset();
    }

    // With no options stored yet, the dialog shows the defaults and OK must write them:
    // AutoSaveTime 5, AutoOpenItem and IsPrintSoftMess as "1", with no prompt.
    void firstOkWritesTheDefaults()
    {
        OptionsDialog *dialog = openDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("配置"));
        QVERIFY(dialog->chkboxAutoOpenItem->isChecked());
        QVERIFY(dialog->CB_IsPrintSoftMess->isChecked());
        QVERIFY(!dialog->useDefaultsBox->isChecked());
        QVERIFY(dialog->autoSaveGroup->isVisible()); // offered: the timer stores by it
        click(dialog->okButton);
        // QTRY_VERIFY polls while events are processed, because the dialog may disappear only
        // after OK's handling finishes.
        QTRY_VERIFY(!m_form->findChild<OptionsDialog *>()); // closed and gone
        const IniFile ini(configPath());
        QCOMPARE(ini.readString(QStringLiteral("Commond"), QStringLiteral("AutoSaveTime"), {}),
                 QStringLiteral("5"));
        QCOMPARE(ini.readString(QStringLiteral("Commond"), QStringLiteral("AutoOpenItem"), {}),
                 QStringLiteral("1"));
        QCOMPARE(ini.readString(QStringLiteral("Misc"), QStringLiteral("IsPrintSoftMess"), {}),
                 QStringLiteral("1"));
        QVERIFY(m_prompter->calls.isEmpty());
    }

    void choicesAreStoredAndTakeEffect()
    {
        // The stored 12 must reach the spin box. OK must then push the unticked choices to
        // appState(), to the window already open and back to the file.
        IniFile(configPath())
            .writeInteger(QStringLiteral("Commond"), QStringLiteral("AutoSaveTime"), 12);
        const QString had = m_dir->filePath(QStringLiteral("t.had"));
        reportdb::create(had);
        // The report window is open before the dialog, so the test shows that existing windows
        // take the new options.
        ReportWindow *child = m_form->OpenDatabaseWindow(had);
        OptionsDialog *dialog = openDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->autoSaveMinutes->value(), 12); // from the file
        click(dialog->CB_IsPrintSoftMess);
        click(dialog->chkboxAutoOpenItem);
        click(dialog->okButton);
        QVERIFY(!appState().options.isPrintSoftMess);
        QVERIFY(!child->reportEntries().softwareLine);   // the next page drawn has none
        // 12 minutes at 60000 ms each gives an interval of 720000 ms.
        QCOMPARE(child->autoSaveInterval(), 12 * 60000); // minutes, as the dialog says
        const IniFile ini(configPath());
        QVERIFY(!ini.readBool(QStringLiteral("Misc"), QStringLiteral("IsPrintSoftMess"), true));
        QVERIFY(!ini.readBool(QStringLiteral("Commond"), QStringLiteral("AutoOpenItem"), true));
        QCOMPARE(ini.readInteger(QStringLiteral("Commond"), QStringLiteral("AutoSaveTime"), 0), 12);
    }

    // Ticking useDefaultsBox puts all three fields back, 20 becoming 5. Unticking
    // CB_IsPrintSoftMess afterwards keeps the box ticked, while changing chkboxAutoOpenItem clears
    // it.
    void defaultSettingsTickAndUntick()
    {
        OptionsDialog *dialog = openDialog();
        QVERIFY(dialog);
        click(dialog->chkboxAutoOpenItem);
        click(dialog->CB_IsPrintSoftMess);
        dialog->autoSaveMinutes->setValue(20);
        click(dialog->useDefaultsBox);
        QVERIFY(dialog->chkboxAutoOpenItem->isChecked());
        QVERIFY(dialog->CB_IsPrintSoftMess->isChecked());
        QCOMPARE(dialog->autoSaveMinutes->value(), 5);
        QVERIFY(dialog->useDefaultsBox->isChecked());
        click(dialog->CB_IsPrintSoftMess); // leaves "默认设置" alone
        QVERIFY(dialog->useDefaultsBox->isChecked());
        click(dialog->chkboxAutoOpenItem);
        QVERIFY(!dialog->useDefaultsBox->isChecked());
    }

    void cancelStoresNothing()
    {
        // An unrelated key is written first so config.ini exists and has bytes to compare. Cancel
        // must leave those bytes unchanged and appState() untouched.
        IniFile(configPath())
            .writeString(QStringLiteral("Commond"), QStringLiteral("OpenFileName"),
                         QStringLiteral("x"));
        QFile f(configPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        OptionsDialog *dialog = openDialog();
        QVERIFY(dialog);
        click(dialog->CB_IsPrintSoftMess);
        click(dialog->cancelButton);
        QTRY_VERIFY(!m_form->findChild<OptionsDialog *>());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QVERIFY(appState().options.isPrintSoftMess);
    }

    void unwritableSettingsKeepTheDialogOpen()
    {
        // With a directory under the file's name, writing config.ini fails.
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("config.ini"))); // a folder in its place
        OptionsDialog *dialog = openDialog();
        QVERIFY(dialog);
        click(dialog->CB_IsPrintSoftMess);
        click(dialog->okButton);
        // Exactly one prompt is expected, naming the file. The dialog stays open with the user's
        // untick kept.
        QCOMPARE(m_prompter->calls.size(), 1);
        QVERIFY(m_prompter->calls.first().text.contains(QStringLiteral("config.ini")));
        // What failed, in Chinese: the system's own words come only in parentheses after it.
        QVERIFY2(m_prompter->calls.first().text.contains(QStringLiteral("：这是一个文件夹")),
                 qPrintable(m_prompter->calls.first().text));
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->CB_IsPrintSoftMess->isChecked()); // the choice is still there
    }

    // Empty text passes. Only text that is not a number, such as "1a", fails.
    void checkNumberText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("passes");
        QTest::newRow("real number") << "12.5" << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("letters") << "1a" << false;
    }
    void checkNumberText()
    {
        QFETCH(QString, text);
        QFETCH(bool, passes);
        QSpinBox field;
        QCOMPARE(CheckNumberText(&field, text), passes);
        // A failing text must produce exactly one message quoting it; a passing one, none.
        QCOMPARE(m_prompter->messageTexts(),
                 passes ? QStringList()
                        : QStringList{QStringLiteral("\"%1\" 不是正确的数字格式!").arg(text)});
    }
};

QTEST_MAIN(TestOptions)
#include "tst_options.moc"
