#pragma once

#include "ChildPrintReport.h"
#include "Commands.h"
#include "ReportWindow.h"
#include "ServerDatabase.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>

class AboutBox;
class HelpWindow;
class PreviewWindow;
class QActionGroup;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;
class QWidget;

// The multiple-document frame: menus, tool bar, status bar and every command of the program.
// Report windows tell it what changed through their signals; UpdateCommandStates decides every
// command state and tick from the active one.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // appDir: the folder of config.ini and the working folders (startup::ChooseProgramFolders).
    explicit MainWindow(const QString &appDir, QWidget *parent = nullptr);
    ~MainWindow() override;

    const MainCommands &commands() const { return m_cmd; }

    // Opens path in a new report window.
    ReportWindow *OpenDatabaseWindow(const QString &path);
    // Opens a year of the office's database server in a new report window; throws AppError
    // with the reason when it cannot be reached or has no such year.
    ReportWindow *OpenServerWindow(const serverdb::Address &address, int year);
    // The active report window; while the frame itself is inactive, the one active last.
    ReportWindow *activeChild() const;
    QList<ReportWindow *> children() const;
    QAction *windowMenuItem(ReportWindow *child) const { return m_windowItems.value(child); }
    QMdiArea *mdiArea() const { return m_mdi; }
    QToolBar *toolBar() const { return m_toolBar; }

    // Shows the frame in front of the other windows of the desktop, restored if minimised (a file
    // handed over by a second start of the program has just been opened in it).
    void bringToFront();

    // The manual's window while it is open.
    HelpWindow *helpWindow() const;

    // The print preview window shown now, if any.
    PreviewWindow *previewWindow() const;

    // Tiling direction used by "重排所有".
    bool tileVertical() const { return m_tileVertical; }

public slots:
    // Enables the report-window commands while a window exists and sets the view, browse/find
    // and Window-menu ticks from the active window.
    void UpdateCommandStates();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void InitMainWindow();
    void createCommands();
    void setCommandMarks();
    void createMenus();
    void createToolBar();
    void createLinkLabels();
    void connectEditCommands();
    void connectViewCommands();
    void connectWindowCommands();
    void tileWindows(bool sideBySide);
    void saveAs(ReportWindow *child);
    ChildCommands childCommandsForWindow() const;
    ReportWindow *addReportWindow(ReportWindow *child, const QString &name);
    // Copies the reports of a report file into a year on the server, with a progress dialog
    // that can stop it; false, having said why, when nothing was imported.
    bool importIntoServer(const QString &path, const serverdb::Address &address, int year);
    void connectHelpCommands();
    void connectFileCommands();
    void connectPrintCommands();
    // The active report window as printing sees it; nullptr while there is none.
    PrintReport *activePrintReport();
    void connectRecordCommands();
    // 修改记录 of the active window's shown report.
    void showReportHistory();
    void openDatabaseAtFirstShow();
    void AutoOpenDatabase();
    // Opens the server year closed last; the connection dialog when it cannot.
    void autoOpenServer(const QString &url);
    bool closeEveryWindow();
    void updateEditCommands();
    bool isTextEditingCommand(const QAction *a) const;
    void childActivated(QMdiSubWindow *window);
    // Says in the status bar, while it lasts, that a window's server was lost; when it is back,
    // says so in passing.
    void showSourceGone(ReportWindow *child, const QString &why);
    void showManual();
    void openBesideProgram(const QString &fileName, const QString &missingPrefix,
                           const QString &guardMessage);
    QAction *addCommand(QAction *&member, const char *name, const char *caption, const char *hint,
                        const char *shortcut = nullptr);
    // Connects a command to work on the active report window, if there is one.
    void onChild(QAction *command, void (ReportWindow::*work)());

    QString m_appDir;
    MainCommands m_cmd;
    QMdiArea *m_mdi = nullptr;
    AboutBox *m_about = nullptr;
    QToolBar *m_toolBar = nullptr;
    QMenu *m_windowMenu = nullptr;
    QActionGroup *m_windowList = nullptr;
    QHash<ReportWindow *, QAction *> m_windowItems;
    QHash<ReportWindow *, QString> m_sourcesGone; // why, by window
    QLabel *m_sourceGoneLabel = nullptr;          // in the status bar, stays while one is gone
    ChildPrintReport m_printReport;
    QPointer<PreviewWindow> m_preview;
    QPointer<HelpWindow> m_help;
    QPointer<ReportWindow> m_newestChild; // the report window opened last
    QPointer<QObject> m_lastActive;       // checked by qobject_cast: it may be half torn down
    QPointer<QWidget> m_editTarget;       // the field the edit commands work on
    QString lastOpenName;
    QString lastSaveName;
    bool m_firstShow = true;
    bool m_childSeen = false; // a report window was opened
    bool m_tileVertical = false;
};
