/*
 * Builds the program's main frame: a workspace of report windows, the commands with their menus
 * and tool bar, and links to help, mail and the product list. The constructor runs InitMainWindow,
 * which creates every QAction before the menus, tool bar and connectors use them, then reads
 * options, prepares working directories and sets the first enabled states. Two refreshers keep the
 * commands in step: UpdateCommandStates follows the active report window (child and write
 * commands, page, panel and window-menu ticks), and updateEditCommands follows the focused text
 * field and the clipboard. An application-wide event filter lets enabled shortcuts beat a field's
 * own keys, and the first show opens a database and maximises the frame.
 */
#include "MainWindow.h"

#include "AboutBox.h"
#include "AppError.h"
#include "AppState.h"
#include "ArrangeWindowsDialog.h"
#include "Guard.h"
#include "HelpWindow.h"
#include "Icons.h"
#include "IniFile.h"
#include "InsertCharacterPalette.h"
#include "OptionsDialog.h"
#include "Prompter.h"
#include "StartUp.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTextEdit>
#include <QToolBar>
#include <QUrl>
#include <QWindow>

namespace {

const char *const SupportAddress = "support@lumarel.cn";

// The text field a text-editing command acts on, if any.
QLineEdit *
lineEditOf(QWidget *w) // a spin box keeps its line edit protected, hence the look-up below
{
    if (auto *e = qobject_cast<QLineEdit *>(w)) return e;
    if (auto *c = qobject_cast<QComboBox *>(w)) return c->lineEdit();
    // findChild reaches the spin box's inner line edit, so undo, copy and the enabled checks work
    // on spin boxes as on plain fields; a combo box that is not editable has no line edit and
    // yields null here.
    if (auto *s = qobject_cast<QAbstractSpinBox *>(w)) return s->findChild<QLineEdit *>();
    return nullptr;
}

} // namespace

MainWindow::MainWindow(const QString &appDir, QWidget *parent)
    : QMainWindow(parent), m_appDir(appDir)
{
    setObjectName(QStringLiteral("MainForm"));
    resize(830, 617);
    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("MDIClient"));
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdi);
    m_about = new AboutBox(this); // hidden until "关于"
    // UpdateCommandStates, called at the end of InitMainWindow, does nothing while m_mdi is null,
    // so the workspace has to exist first.
    InitMainWindow();
    connect(m_mdi, &QMdiArea::subWindowActivated, this, &MainWindow::childActivated);
    // Moving focus and changing the clipboard both change which edit commands apply, e.g. Paste
    // turns on when text is copied in another program.
    connect(qApp, &QApplication::focusChanged, this, [this] { updateEditCommands(); });
    // The filter sees events of every object in the application; eventFilter narrows them down to
    // widgets inside this window.
    qApp->installEventFilter(this); // the program's shortcuts win over a field's own keys
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this,
            [this] { updateEditCommands(); });
}

MainWindow::~MainWindow()
{
    // No focus, clipboard or window news reaches a frame being torn down.
    disconnect(qApp, nullptr, this, nullptr);
    // The application outlives this frame and would otherwise keep calling eventFilter on it.
    qApp->removeEventFilter(this);
    disconnect(QApplication::clipboard(), nullptr, this, nullptr);
    m_mdi->disconnect(this);
    if (m_editTarget) m_editTarget->disconnect(this);
    // Also windows already closed whose deletion is still pending.
    for (ReportWindow *child : m_windowItems.keys())
        child->disconnect(this);
    // The workspace is deleted here, before QObject's own cleanup of children, with every
    // connection to this frame cut first, so activation and child signals sent during teardown
    // cannot call into a half-destroyed MainWindow.
    delete m_mdi;
    // A null m_mdi makes UpdateCommandStates return at once should it still be reached.
    m_mdi = nullptr;
}

void MainWindow::InitMainWindow()
{
    appState().appDir = m_appDir;
    startup::ReadOptions();
    setWindowTitle(AppTitle() + AppVersion());
    // createCommands must come first: the menus, tool bar, link labels and every connect step
    // dereference the QAction members it fills in; createToolBar must also precede
    // createLinkLabels, which adds to m_toolBar.
    createCommands();
    createMenus();
    createToolBar();
    createLinkLabels();
    connectEditCommands();
    connectViewCommands();
    connectWindowCommands();
    connectHelpCommands();
    connectFileCommands();
    connectPrintCommands();
    connectRecordCommands();
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    // Not a passing message: a command's hint under the mouse would wipe it out.
    m_sourceGoneLabel = new QLabel(statusBar());
    m_sourceGoneLabel->setObjectName(QStringLiteral("sourceGoneLabel"));
    m_sourceGoneLabel->setStyleSheet(QStringLiteral("color:#c00000"));
    m_sourceGoneLabel->hide();
    // Stretch 1 lets the label take the free width of the status bar's permanent area once it is
    // shown.
    statusBar()->addPermanentWidget(m_sourceGoneLabel, 1);
    // Stale temporary files are removed only when the working directories could be ensured.
    if (startup::EnsureWorkingDirectories(m_appDir)) startup::RemoveStaleTemporaryFiles(m_appDir);
    // No report window exists yet, so this disables every child command.
    UpdateCommandStates();
    updateEditCommands();
}

// Creates a command owned by this window, stores it in the given MainCommands member through the
// reference and returns it. The hint serves as both status tip and tool tip, and a null shortcut
// leaves the command without a key. The application-wide shortcut context lets the key work while
// the focus sits in a report subwindow or in another window of the program.
QAction *MainWindow::addCommand(QAction *&member, const char *name, const char *caption,
                                const char *hint, const char *shortcut)
{
    auto *a = new QAction(QString::fromUtf8(caption), this);
    a->setObjectName(QString::fromLatin1(name));
    a->setStatusTip(QString::fromUtf8(hint));
    a->setToolTip(a->statusTip());
    if (shortcut) {
        a->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
        a->setShortcutContext(Qt::ApplicationShortcut);
    }
    addAction(a); // shortcuts work also for commands not shown in a menu
    member = a;
    return a;
}

// The commands that store or delete; UpdateCommandStates switches these off for a read-only active
// window after the child commands have been enabled.
QList<QAction *> MainCommands::writeCommands() const
{
    return {Actn_FileSave, Actn_RecordAppend, Actn_RecordInsert, Actn_RecordDelete,
            Actn_RecordInstead};
}

// Every command that needs an open report window; UpdateCommandStates enables or disables all of
// them together by whether any report window exists.
QList<QAction *> MainCommands::childCommands() const
{
    return {Actn_FileClose,
            Actn_FileSave,
            Actn_FileSaveAs,
            Actn_FileSaveAsTemplate,
            Actn_FilePageSetup,
            Actn_FilePreview,
            Actn_FilePrint,
            Actn_FileExportPdf,
            actnFileBatchPdf,
            actnRecordStatistics,
            actnRecordRegister,
            actnRecordHistory,
            actnBrowser,
            actnEditInsertCharacter,
            actnEditBrowser,
            actnEditFind,
            actnView0,
            actnView1,
            actnView2,
            actnView3,
            Actn_RecordAppend,
            Actn_RecordInsert,
            Actn_RecordDelete,
            Actn_RecordSaveAsTemplate,
            Actn_RecordInstead,
            Actn_RecordFirst,
            Actn_RecordPrior,
            Actn_RecordNext,
            Actn_RecordLast,
            actnRecordCalcu,
            Actn_WindowCascade,
            Actn_WindowTileHorizontal,
            Actn_WindowTileVertical,
            Actn_WindowMinimizeAll,
            Actn_WindowArrangeAll};
}

void MainWindow::createCommands()
{
    MainCommands &m = m_cmd;
    // File
    addCommand(m.Actn_FileNew, "Actn_FileNew", "新建(&N)", "新建", "Ctrl+N");
    addCommand(m.Actn_FileOpen, "Actn_FileOpen", "打开(&O)", "打开", "Ctrl+O");
    addCommand(m.actnFileConnectServer, "actnFileConnectServer", "连接服务器数据库(&L)...",
               "打开办公室数据库服务器上的一个鉴定年份");
    addCommand(m.actnFileImportServer, "actnFileImportServer", "导入到服务器(&I)...",
               "把一个报告文件中的鉴定报告复制到服务器上的鉴定年份");
    addCommand(m.Actn_FileClose, "Actn_FileClose", "关闭(&C)", "关闭");
    addCommand(m.Actn_FileSave, "Actn_FileSave", "保存(&S)", "保存", "Ctrl+S");
    addCommand(m.Actn_FileSaveAs, "Actn_FileSaveAs", "另存为(&A)", "另存为");
    addCommand(m.Actn_FileSaveAsTemplate, "Actn_FileSaveAsTemplate", "保存为模板(&T)",
               "保存为模板");
    addCommand(m.Actn_FilePageSetup, "Actn_FilePageSetup", "页面设置(&E)", "页面设置", "Ctrl+G");
    addCommand(m.Actn_FilePreview, "Actn_FilePreview", "打印预览(&W)", "打印预览", "Ctrl+W");
    addCommand(m.Actn_FilePrint, "Actn_FilePrint", "打印(&P)", "打印", "Ctrl+P");
    addCommand(m.Actn_FileExportPdf, "Actn_FileExportPdf", "导出PDF(&D)...", "导出PDF");
    addCommand(m.actnFileBatchPdf, "actnFileBatchPdf", "批量导出PDF(&B)...", "批量导出PDF");
    addCommand(m.Actn_FileExit, "Actn_FileExit", "退出(&X)", "关闭当前程序", "Alt+X");
    // Edit
    addCommand(m.EditUndo1, "EditUndo1", "撤消(&Z)", "撤消", "Alt+Backspace");
    addCommand(m.EditCut1, "EditCut1", "剪切(&X)", "剪切", "Ctrl+X");
    addCommand(m.EditCopy1, "EditCopy1", "复制(&C)", "复制", "Ctrl+C");
    addCommand(m.EditPaste1, "EditPaste1", "粘贴(&P)", "粘贴", "Ctrl+V");
    addCommand(m.EditSelectAll1, "EditSelectAll1", "选择全部(&A)", "选择全部");
    addCommand(m.actnEditInsertCharacter, "actnEditInsertCharacter", "插入字符(&I)", "插入字符");
    addCommand(m.actnEditBrowser, "actnEditBrowser", "浏览(&B)", "浏览");
    addCommand(m.actnEditFind, "actnEditFind", "查询(&F)", "查询", "F3");
    // View
    addCommand(m.Actn_ViewTools, "Actn_ViewTools", "工具栏(&T)", "工具栏");
    addCommand(m.Actn_ViewStatus, "Actn_ViewStatus", "状态栏(&T)", "状态栏");
    addCommand(m.actnBrowser, "actnBrowser", "导航器(&B)", "导航器");
    addCommand(m.actnView0, "actnView0", "登记", "登记");
    addCommand(m.actnView1, "actnView1", "鉴定和计算", "鉴定和计算");
    addCommand(m.actnView2, "actnView2", "鉴定报告", "鉴定报告");
    addCommand(m.actnView3, "actnView3", "现场照片", "现场照片");
    // Reports
    addCommand(m.Actn_RecordAppend, "Actn_RecordAppend", "增加(&E)", "增加", "Ctrl+E");
    addCommand(m.Actn_RecordInsert, "Actn_RecordInsert", "插入(&I)", "插入", "Ctrl+I");
    addCommand(m.Actn_RecordDelete, "Actn_RecordDelete", "删除(&D)", "删除", "Ctrl+D");
    addCommand(m.Actn_RecordSaveAsTemplate, "Actn_RecordSaveAsTemplate",
               "当前鉴定报告保存为模板(&A)", "当前鉴定报告保存为模板");
    addCommand(m.Actn_RecordInstead, "Actn_RecordInstead", "模板替换当前鉴定报告(&T)",
               "模板替换当前鉴定报告");
    addCommand(m.Actn_RecordFirst, "Actn_RecordFirst", "第一份(&F)", "第一份", "Ctrl+F");
    addCommand(m.Actn_RecordPrior, "Actn_RecordPrior", "上一份(&P)", "上一份", "Ctrl+R");
    addCommand(m.Actn_RecordNext, "Actn_RecordNext", "下一份(&P)", "下一份", "Ctrl+T");
    addCommand(m.Actn_RecordLast, "Actn_RecordLast", "最后一份(&L)", "最后一份", "Ctrl+L");
    addCommand(m.actnRecordCalcu, "actnRecordCalcu", "计算等级(&C)", "计算等级");
    addCommand(m.actnRecordStatistics, "actnRecordStatistics", "统计分析(&S)...", "统计分析");
    addCommand(m.actnRecordRegister, "actnRecordRegister", "打印登记簿(&G)...", "打印登记簿");
    addCommand(m.actnRecordHistory, "actnRecordHistory", "修改记录(&H)...",
               "服务器上这份鉴定报告的修改记录");
    // Options
    addCommand(m.Actn_OptionConfig, "Actn_OptionConfig", "设置(&C)", "设置", "Ctrl+Y");
    addCommand(m.actnOptionCalcu, "actnOptionCalcu", "计算器(&L)", "计算器");
    // Window
    addCommand(m.Actn_WindowCascade, "Actn_WindowCascade", "层叠", "层叠");
    addCommand(m.Actn_WindowTileHorizontal, "Actn_WindowTileHorizontal", "水平排列", "水平排列");
    addCommand(m.Actn_WindowTileVertical, "Actn_WindowTileVertical", "竖直排列", "竖直排列");
    addCommand(m.Actn_WindowMinimizeAll, "Actn_WindowMinimizeAll", "最小化", "最小化");
    addCommand(m.Actn_WindowArrangeAll, "Actn_WindowArrangeAll", "重排所有", "重排所有");
    addCommand(m.actnArrangeChildWin, "actnArrangeChildWin", "重排窗口", "重排窗口");
    addCommand(m.actnActiveChildWin, "actnActiveChildWin", "actnActiveChildWin", "");
    // Help
    addCommand(m.actnHelpManual, "actnHelpManual", "帮助(&H)", "帮助", "F1");
    addCommand(m.HelpEmail, "HelpEmail", "有意见或建议请给我们写信(&M)",
               "有意见或建议请给我们写信");
    addCommand(m.actnHelpProductsList, "actnHelpProductsList", "产品列表", "产品列表");
    addCommand(m.HelpAbout1, "HelpAbout1", "关于(&A)", "显示软件信息", "Ctrl+H");
    // Marks come last, once every command exists, since the groups below join commands from
    // different menus.
    setCommandMarks();
}

void MainWindow::setCommandMarks()
{
    const MainCommands &m = m_cmd;
    // Ticks
    for (QAction *a : {m.Actn_ViewTools, m.Actn_ViewStatus, m.actnBrowser, m.actnEditBrowser,
                       m.actnEditFind, m.actnView0, m.actnView1, m.actnView2, m.actnView3})
        a->setCheckable(true);
    // The tool bar, status bar, navigator and browse panel start ticked; UpdateCommandStates
    // leaves these starting ticks alone until the first report window appears.
    for (QAction *a : {m.Actn_ViewTools, m.Actn_ViewStatus, m.actnBrowser, m.actnEditBrowser})
        a->setChecked(true);
    // The pages and the two left panels are exclusive choices: radio marks in the menus.
    for (const auto &choices :
         {std::initializer_list<QAction *>{m.actnView0, m.actnView1, m.actnView2, m.actnView3},
          std::initializer_list<QAction *>{m.actnEditBrowser, m.actnEditFind}}) {
        auto *group = new QActionGroup(this);
        // ExclusiveOptional allows a group with no member ticked, which UpdateCommandStates needs
        // when no window is active and it unticks every page (page -1).
        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
        for (QAction *a : choices)
            group->addAction(a);
    }
}

void MainWindow::connectEditCommands()
{
    // Text editing on the focused field.
    const auto onFocusedText = [this](QAction *command, auto line, auto plain, auto rich) {
        connect(command, &QAction::triggered, this, [=] {
            QWidget *w = QApplication::focusWidget();
            if (auto *e = lineEditOf(w))
                (e->*line)();
            else if (auto *p = qobject_cast<QPlainTextEdit *>(w))
                (p->*plain)();
            else if (auto *t = qobject_cast<QTextEdit *>(w))
                (t->*rich)();
        });
    };
    onFocusedText(m_cmd.EditUndo1, &QLineEdit::undo, &QPlainTextEdit::undo, &QTextEdit::undo);
    onFocusedText(m_cmd.EditCut1, &QLineEdit::cut, &QPlainTextEdit::cut, &QTextEdit::cut);
    onFocusedText(m_cmd.EditCopy1, &QLineEdit::copy, &QPlainTextEdit::copy, &QTextEdit::copy);
    onFocusedText(m_cmd.EditPaste1, &QLineEdit::paste, &QPlainTextEdit::paste, &QTextEdit::paste);
    onFocusedText(m_cmd.EditSelectAll1, &QLineEdit::selectAll, &QPlainTextEdit::selectAll,
                  &QTextEdit::selectAll);
}

void MainWindow::connectViewCommands()
{
    connect(m_cmd.Actn_ViewTools, &QAction::triggered, this, [this] {
        // The tick is set from the visibility that results, not from the triggered argument, so it
        // matches what is on screen.
        m_toolBar->setVisible(!m_toolBar->isVisible());
        m_cmd.Actn_ViewTools->setChecked(m_toolBar->isVisible());
    });
    connect(m_cmd.Actn_ViewStatus, &QAction::triggered, this, [this] {
        statusBar()->setVisible(!statusBar()->isVisible());
        m_cmd.Actn_ViewStatus->setChecked(statusBar()->isVisible());
    });
    // Page and panel commands ask the active window; its signals bring the ticks back here.
    connect(m_cmd.actnBrowser, &QAction::triggered, this, [this](bool checked) {
        if (ReportWindow *child = activeChild()) child->setBrowserShown(checked);
        UpdateCommandStates();
    });
    const std::pair<QAction *, int> leftPages[] = {{m_cmd.actnEditBrowser, 0},
                                                   {m_cmd.actnEditFind, 1}};
    for (const auto &[command, page] : leftPages) {
        // Copied into a plain local because a lambda cannot capture a structured binding before
        // C++20.
        const int i = page;
        connect(command, &QAction::triggered, this, [this, i] {
            if (ReportWindow *child = activeChild()) child->showLeftPage(i);
            UpdateCommandStates();
        });
    }
    const std::pair<QAction *, int> pages[] = {
        {m_cmd.actnView0, 0}, {m_cmd.actnView1, 1}, {m_cmd.actnView2, 2}, {m_cmd.actnView3, 3}};
    for (const auto &[command, page] : pages) {
        const int i = page;
        connect(command, &QAction::triggered, this, [this, i] {
            // For example triggering actnView2 shows page 2 of the active window, and the refresh
            // then ticks actnView2 alone, reading currentPage().
            if (ReportWindow *child = activeChild()) child->showPage(i);
            UpdateCommandStates();
        });
    }
}

void MainWindow::connectWindowCommands()
{
    connect(m_cmd.Actn_WindowCascade, &QAction::triggered, m_mdi, &QMdiArea::cascadeSubWindows);
    connect(m_cmd.Actn_WindowTileHorizontal, &QAction::triggered, this,
            [this] { tileWindows(false); });
    connect(m_cmd.Actn_WindowTileVertical, &QAction::triggered, this,
            [this] { tileWindows(true); });
    connect(m_cmd.Actn_WindowMinimizeAll, &QAction::triggered, this, [this] {
        // Lines the minimised windows up along the bottom of the workspace.
        int x = 0;
        const int bottom = m_mdi->viewport()->height();
        for (QMdiSubWindow *w : m_mdi->subWindowList()) {
            if (!w->isMinimized()) continue;
            w->move(x, bottom - w->height());
            // x grows by each window's width, so three minimised windows 160 pixels wide land at x
            // 0, 160 and 320, each with its bottom edge on the bottom of the viewport.
            x += w->width();
        }
    });
    // Repeats whichever tiling ran last, as recorded in m_tileVertical by tileWindows.
    connect(m_cmd.Actn_WindowArrangeAll, &QAction::triggered, this, [this] {
        (m_tileVertical ? m_cmd.Actn_WindowTileVertical : m_cmd.Actn_WindowTileHorizontal)
            ->trigger();
    });
}

void MainWindow::tileWindows(bool sideBySide)
{
    m_tileVertical = sideBySide;
    // Side by side: each window the full height and an equal share of the width; horizontal:
    // one above the other, each the full width and an equal share of the height.
    QList<QMdiSubWindow *> shown;
    for (QMdiSubWindow *w : m_mdi->subWindowList()) {
        if (!w->isMinimized()) shown << w;
    }
    // With every window minimised there is nothing to tile, though the remembered direction has
    // already changed.
    if (shown.isEmpty()) return;
    const QRect area = m_mdi->viewport()->rect();
    const int n = int(shown.size());
    for (int i = 0; i < n; ++i) {
        // showNormal first, so a maximised window leaves that state before setGeometry takes
        // effect.
        shown[i]->showNormal();
        // Integer division: 1000 pixels shared by 3 windows gives widths of 333 at x 0, 333 and
        // 666, leaving the last pixel column bare.
        if (sideBySide)
            shown[i]->setGeometry(i * (area.width() / n), 0, area.width() / n, area.height());
        else
            shown[i]->setGeometry(0, i * (area.height() / n), area.width(), area.height() / n);
    }
}

void MainWindow::connectHelpCommands()
{
    connect(m_cmd.actnHelpManual, &QAction::triggered, this, &MainWindow::showManual);
    connect(m_cmd.actnHelpProductsList, &QAction::triggered, this, [this] {
        // Unlike the manual, the product list is opened by the desktop's default program for the
        // file.
        openBesideProgram(QStringLiteral("ProdList.htm"), QStringLiteral("文件 "),
                          QStringLiteral("打开浏览器错误!"));
    });
    connect(m_cmd.HelpEmail, &QAction::triggered, this, [] {
        guardedWithReason(
            [] {
                // A refused mailto URL becomes an AppError thrown inside the guardedWithReason
                // wrapper, whose second argument is the heading.
                if (!QDesktopServices::openUrl(
                        QUrl(QStringLiteral("mailto:") + QLatin1String(SupportAddress))))
                    throw AppError(QStringLiteral("系统没有可以发送电子邮件的程序。"));
            },
            QStringLiteral("启动电子邮件系统错误!"));
    });
    connect(m_cmd.actnOptionCalcu, &QAction::triggered, this, [] {
        // Calculators are tried in this order and the first found on the search path is started;
        // findExecutable returns an empty string for one that is not installed.
        static const char *const calculators[] = {"gnome-calculator", "kcalc",         "galculator",
                                                  "mate-calc",        "qalculate-gtk", "xcalc"};
        QString program;
        for (const char *c : calculators) {
            program = QStandardPaths::findExecutable(QString::fromLatin1(c));
            if (!program.isEmpty()) break;
        }
        if (program.isEmpty()) {
            prompter().warning(QStringLiteral("计算器程序文件 ") +
                               QStringLiteral("/usr/bin/gnome-calculator") +
                               QStringLiteral(" 不存在!"));
            return;
        }
        // startDetached with no arguments runs the calculator as a process of its own; a false
        // result means it could not be launched.
        if (!QProcess::startDetached(program, {}))
            prompter().error(QStringLiteral("不能启动计算器 %1。").arg(program));
    });
    // The about box is made once in the constructor and shown modally each time through exec.
    connect(m_cmd.HelpAbout1, &QAction::triggered, m_about, &QDialog::exec);
    // The about box's own links trigger the same commands as the menus and the tool-bar links.
    connect(m_about, &AboutBox::emailRequested, m_cmd.HelpEmail, &QAction::trigger);
    connect(m_about, &AboutBox::productsRequested, m_cmd.actnHelpProductsList, &QAction::trigger);
    connect(m_cmd.Actn_FileExit, &QAction::triggered, this, &QWidget::close);
    connect(m_cmd.actnEditInsertCharacter, &QAction::triggered, this, [this] {
        // Does nothing when no report window is active.
        if (ReportWindow *child = activeChild()) (new InsertCharacterPalette(child, this))->open();
    });
    connect(m_cmd.actnArrangeChildWin, &QAction::triggered, this, [this] {
        (new ArrangeWindowsDialog({m_cmd.Actn_WindowArrangeAll, m_cmd.Actn_WindowTileHorizontal,
                                   m_cmd.Actn_WindowTileVertical, m_cmd.Actn_WindowCascade},
                                  this))
            ->open();
    });
    connect(m_cmd.Actn_OptionConfig, &QAction::triggered, this, [this] {
        auto *dialog = new OptionsDialog(this);
        // Every open window saves by the new interval.
        connect(dialog, &OptionsDialog::autoSaveIntervalChanged, this, [this](int ms) {
            for (ReportWindow *child : children())
                child->setAutoSaveInterval(ms);
        });
        dialog->open();
    });
}

// Null until the manual has been opened for the first time.
HelpWindow *MainWindow::helpWindow() const
{
    return m_help;
}

void MainWindow::showManual()
{
    const QString path = appState().resourcePath(QStringLiteral("KVXHelp.htm"));
    guarded(
        [&] {
            if (!QFileInfo::exists(path)) {
                prompter().error(QStringLiteral("帮助文件 ") + path + QStringLiteral(" 不存在!"));
                return;
            }
            // Read in a window of the program's own: it opens whether or not the desktop has
            // a web browser.
            if (!m_help) m_help = new HelpWindow(path, this);
            m_help->show();
            m_help->raise();
            // Together with show and raise, this brings a help window that is hidden or buried
            // behind others to the front.
            m_help->activateWindow();
        },
        QStringLiteral("打开帮助文件错误!"));
}

// Opens a file from the program's resource location with the desktop's default program. A missing
// file is reported with missingPrefix before the path and the method returns; a refused open
// throws, so the guard reports guardMessage instead.
void MainWindow::openBesideProgram(const QString &fileName, const QString &missingPrefix,
                                   const QString &guardMessage)
{
    const QString path = appState().resourcePath(fileName);
    guarded(
        [&] {
            if (!QFileInfo::exists(path)) {
                prompter().error(missingPrefix + path + QStringLiteral(" 不存在!"));
                return;
            }
            if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
                throw std::runtime_error("open");
        },
        guardMessage);
}

void MainWindow::createMenus()
{
    QMenuBar *bar = menuBar();
    const auto menu = [&](const char *objectName, const char *caption, const char *hint,
                          std::initializer_list<QAction *> entries) {
        QMenu *m = bar->addMenu(QString::fromUtf8(caption));
        m->setObjectName(QString::fromLatin1(objectName));
        m->menuAction()->setStatusTip(QString::fromUtf8(hint));
        // A null entry in the list stands for a separator.
        for (QAction *e : entries) {
            if (e == nullptr)
                m->addSeparator();
            else
                m->addAction(e);
        }
        return m;
    };
    const MainCommands &c = m_cmd;
    menu("File1", "文件(&F)", "文件",
         {c.Actn_FileNew, c.Actn_FileOpen, c.actnFileConnectServer, c.actnFileImportServer,
          c.Actn_FileClose, c.Actn_FileSave, c.Actn_FileSaveAs, nullptr, c.Actn_FilePageSetup,
          c.Actn_FilePreview, c.Actn_FilePrint, c.Actn_FileExportPdf, c.actnFileBatchPdf, nullptr,
          c.Actn_FileExit});
    menu("Edit1", "编辑(&E)", "编辑",
         {c.EditUndo1, nullptr, c.EditCut1, c.EditCopy1, c.EditPaste1, nullptr, c.EditSelectAll1,
          nullptr, c.actnEditInsertCharacter, nullptr, c.actnEditBrowser, c.actnEditFind});
    menu("View1", "视图(&V)", "视图",
         {c.Actn_ViewTools, c.Actn_ViewStatus, nullptr, c.actnBrowser, nullptr, c.actnView0,
          c.actnView1, c.actnView2, c.actnView3});
    menu("Record1", "鉴定报告(&R)", "鉴定报告",
         {c.Actn_RecordAppend, c.Actn_RecordDelete, nullptr, c.Actn_RecordSaveAsTemplate,
          c.Actn_RecordInstead, nullptr, c.Actn_RecordFirst, c.Actn_RecordPrior, c.Actn_RecordNext,
          c.Actn_RecordLast, nullptr, c.actnRecordCalcu, nullptr, c.actnRecordStatistics,
          c.actnRecordRegister, nullptr, c.actnRecordHistory});
    menu("Option1", "选项(&O)", "选项", {c.Actn_OptionConfig, nullptr, c.actnOptionCalcu});
    // The Window menu is kept in m_windowMenu; the exclusive m_windowList group made below allows
    // only one of its entries to be ticked at a time.
    m_windowMenu = menu("Window1", "窗口(&W)", "窗口", {c.actnArrangeChildWin, nullptr});
    menu("Help1", "帮助(&H)", "帮助",
         {c.actnHelpManual, nullptr, c.HelpEmail, nullptr, c.actnHelpProductsList, nullptr,
          c.HelpAbout1});
    m_windowList = new QActionGroup(this);
    m_windowList->setExclusive(true);
}

void MainWindow::createLinkLabels()
{
    // At the right end of the tool bar: the menu bar's corner belongs to a maximised report
    // window's buttons.
    auto *spacer = new QWidget(m_toolBar);
    // The expanding spacer pushes the links to the right end of the tool bar, after the buttons
    // createToolBar has already added.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolBar->addWidget(spacer);
    auto *links = new QWidget(m_toolBar);
    auto *layout = new QHBoxLayout(links);
    layout->setContentsMargins(4, 0, 8, 0);
    layout->setSpacing(16);
    const auto link = [&](const char *name, const char *text, QAction *command) {
        // The href is never followed: linkActivated only triggers the command, so the label does
        // exactly what the matching menu entry does.
        auto *label = new QLabel(QStringLiteral("<a href=\"#\" style=\"color:#00c000\">%1</a>")
                                     .arg(QString::fromUtf8(text)),
                                 links);
        label->setObjectName(QString::fromLatin1(name));
        label->setCursor(Qt::PointingHandCursor);
        label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        connect(label, &QLabel::linkActivated, command, &QAction::trigger);
        layout->addWidget(label);
    };
    link("LabelProducts", "产品列表", m_cmd.actnHelpProductsList);
    link("LabelEmail", "有意见或建议请给我们写信", m_cmd.HelpEmail);
    m_toolBar->addWidget(links);
}

void MainWindow::createToolBar()
{
    m_toolBar = addToolBar(QStringLiteral("工具栏"));
    m_toolBar->setObjectName(QStringLiteral("ToolBar1"));
    m_toolBar->setMovable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Needs every command created, since each entry of the icon table is dereferenced.
    icons::setCommandIcons(m_cmd);
    const MainCommands &c = m_cmd;
    for (QAction *a : {c.Actn_FileNew,
                       c.Actn_FileOpen,
                       c.Actn_FileSave,
                       c.Actn_FilePrint,
                       c.Actn_FilePreview,
                       c.Actn_FilePageSetup,
                       static_cast<QAction *>(nullptr),
                       c.EditUndo1,
                       c.EditCut1,
                       c.EditCopy1,
                       c.EditPaste1,
                       c.actnBrowser,
                       static_cast<QAction *>(nullptr),
                       c.Actn_RecordAppend,
                       c.Actn_RecordDelete,
                       c.Actn_RecordFirst,
                       c.Actn_RecordPrior,
                       c.Actn_RecordNext,
                       c.Actn_RecordLast,
                       c.actnRecordCalcu}) {
        if (a == nullptr) {
            m_toolBar->addSeparator();
            continue;
        }
        a->setIconText(a->statusTip()); // the button shows the short hint, not the mnemonic
        m_toolBar->addAction(a);
    }
}

void MainWindow::UpdateCommandStates()
{
    // Returns at once during destruction, after the destructor has nulled m_mdi.
    if (!m_mdi) return;
    const bool haveChild = !children().isEmpty();
    for (QAction *a : m_cmd.childCommands())
        a->setEnabled(haveChild);
    ReportWindow *active = activeChild();
    // A read-only user's window: what would store or delete is off (the server refuses it).
    if (active && active->isReadOnly()) {
        for (QAction *a : m_cmd.writeCommands())
            a->setEnabled(false);
    }
    if (!active && !m_childSeen)
        return; // the ticks the commands start with stand until the first window
    // With no active window page is -1 and all four page commands lose their ticks; an active
    // window on page 2 ticks actnView2 alone.
    const int page = active ? active->currentPage() : -1;
    m_cmd.actnView0->setChecked(page == 0);
    m_cmd.actnView1->setChecked(page == 1);
    m_cmd.actnView2->setChecked(page == 2);
    m_cmd.actnView3->setChecked(page == 3);
    const int left = active ? active->leftPage() : -1;
    m_cmd.actnEditBrowser->setChecked(left == 0);
    m_cmd.actnEditFind->setChecked(left == 1);
    // With no active window the navigator keeps its last tick.
    if (active) m_cmd.actnBrowser->setChecked(active->isBrowserShown());
    // Only the entry of the active window ends up ticked; with no active window none is.
    for (auto it = m_windowItems.cbegin(); it != m_windowItems.cend(); ++it)
        it.value()->setChecked(it.key() == active);
}

void MainWindow::updateEditCommands()
{
    QWidget *w = QApplication::focusWidget();
    // Signals are rewired only when the focus has moved to another widget; the old target's
    // connections to this frame are cut first, so a field that lost the focus no longer drives the
    // commands.
    if (w != m_editTarget) {
        if (m_editTarget) disconnect(m_editTarget, nullptr, this, nullptr);
        m_editTarget = w;
        if (auto *e = lineEditOf(w)) {
            connect(e, &QLineEdit::selectionChanged, this, [this] { updateEditCommands(); });
            connect(e, &QLineEdit::textChanged, this, [this] { updateEditCommands(); });
            m_editTarget = e;
        } else if (auto *p = qobject_cast<QPlainTextEdit *>(w)) {
            connect(p, &QPlainTextEdit::copyAvailable, this, [this] { updateEditCommands(); });
            connect(p, &QPlainTextEdit::undoAvailable, this, [this] { updateEditCommands(); });
        }
    }
    // Only line edits (also those in combo and spin boxes) and plain text edits set these flags;
    // any other focus, or none, leaves them false and disables all five edit commands.
    bool canUndo = false, hasSelection = false, editable = false, hasText = false;
    if (auto *e = lineEditOf(w)) {
        canUndo = e->isUndoAvailable();
        hasSelection = e->hasSelectedText();
        editable = !e->isReadOnly();
        hasText = !e->text().isEmpty();
    } else if (auto *p = qobject_cast<QPlainTextEdit *>(w)) {
        canUndo = p->document()->isUndoAvailable();
        hasSelection = p->textCursor().hasSelection();
        editable = !p->isReadOnly();
        hasText = !p->document()->isEmpty();
    }
    // Paste needs both clipboard text and a writable field, e.g. a read-only field with selected
    // text keeps Paste off but Copy on.
    const bool clipboardHasText = !QApplication::clipboard()->text().isEmpty();
    m_cmd.EditUndo1->setEnabled(canUndo && editable);
    m_cmd.EditCut1->setEnabled(hasSelection && editable);
    m_cmd.EditCopy1->setEnabled(hasSelection);
    m_cmd.EditPaste1->setEnabled(clipboardHasText && editable);
    m_cmd.EditSelectAll1->setEnabled(hasText);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // A line edit claims Ctrl+E, Ctrl+D and the like for itself; in this window the program's
    // enabled commands come first, so the shortcut reaches them wherever the cursor is.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *widget = qobject_cast<QWidget *>(watched);
        // Only widgets in this main window; dialogs and other top-level windows keep their own key
        // handling.
        if (widget && widget->window() == this) {
            const auto *key = static_cast<QKeyEvent *>(event);
            const QKeySequence pressed(key->keyCombination());
            for (QAction *a : actions()) {
                // Undo, cut, copy, paste and select-all are left to the field, so Ctrl+C in a
                // field copies the field's own selection.
                if (a->isEnabled() && a->shortcut() == pressed && !isTextEditingCommand(a))
                    return true; // not overridden: the shortcut map delivers it to the command
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool MainWindow::isTextEditingCommand(const QAction *a) const
{
    // These do what the field itself does with the key; the field may keep it.
    return a == m_cmd.EditUndo1 || a == m_cmd.EditCut1 || a == m_cmd.EditCopy1 ||
           a == m_cmd.EditPaste1 || a == m_cmd.EditSelectAll1;
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Runs only once: later shows, e.g. after restoring from minimised, do not open a database
    // again.
    if (m_firstShow) {
        m_firstShow = false;
        openDatabaseAtFirstShow();
    }
}

void MainWindow::bringToFront()
{
    // Clears only the minimised bit, so a maximised state is kept, and adds WindowActive.
    if (isMinimized()) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
    // A desktop that keeps other programs from taking the focus marks the window instead.
    QApplication::alert(this);
}

void MainWindow::openDatabaseAtFirstShow()
{
    // Painting is held off while the database opens and the geometry changes, then a single update
    // repaints the settled window.
    setUpdatesEnabled(false);
    AutoOpenDatabase();
    // The full work area also where no window manager carries out the maximise request.
    if (screen()) setGeometry(screen()->availableGeometry());
    setWindowState(windowState() | Qt::WindowMaximized);
    setUpdatesEnabled(true);
    update();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // closeEveryWindow decides; when it returns false the event is ignored and the main window
    // stays open.
    if (closeEveryWindow())
        event->accept();
    else
        event->ignore();
}
