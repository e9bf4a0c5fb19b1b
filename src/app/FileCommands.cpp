// The File-menu and record commands, report-window bookkeeping and the close question of the
// main window.
#include "MainWindow.h"

#include "AppError.h"
#include "AppState.h"
#include "DatabaseFiles.h"
#include "Dataset.h"
#include "Guard.h"
#include "IniFile.h"
#include "PasswordStore.h"
#include "Prompter.h"
#include "ReportBinding.h"
#include "ReportHistoryDialog.h"
#include "ReportRecords.h"
#include "ReportServer.h"
#include "ServerConnectDialog.h"
#include "Sql.h"
#include "TemplateFile.h"
#include "WorkProgress.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonObject>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QStatusBar>

#include <memory>

namespace {

// The wait cursor while the server is reached.
struct BusyCursor
{
    // Pushes the wait cursor onto the application's override stack and pops it in the destructor,
    // so the cursor comes back when the enclosing block ends, even when a call inside it throws.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    // Not copyable: a copy would restore the cursor twice and pop an override it never pushed.
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

// The file dialogs of the database commands all list report databases only.
Prompter::FileRequest databaseRequest(const QString &title, const QString &directory,
                                      const QString &fileName)
{
    // Only the title, the start folder and the suggested name differ between the database
    // commands; the filter and suffix are always .had.
    Prompter::FileRequest r;
    r.title = title;
    r.directory = directory;
    r.fileName = fileName;
    r.filter = QStringLiteral("房屋安全鉴定数据库 (*.had)");
    r.defaultSuffix = QStringLiteral("had");
    r.confirmOverwrite = false; // the commands ask themselves
    return r;
}

// The report window inside an MDI frame; null for a null frame or for a frame whose widget is not
// a ReportWindow.
ReportWindow *childOf(QMdiSubWindow *sub)
{
    return sub ? qobject_cast<ReportWindow *>(sub->widget()) : nullptr;
}

// Always starts in the folder appState names Template. Unlike databaseRequest, it leaves
// confirmOverwrite at the FileRequest default.
Prompter::FileRequest templateRequest(const QString &title, const QString &fileName,
                                      const QString &suffix)
{
    Prompter::FileRequest r;
    r.title = title;
    r.directory = appState().dirPath(QStringLiteral("Template"));
    r.fileName = fileName;
    r.filter = QStringLiteral("模板文件 (*.%1)").arg(suffix);
    r.defaultSuffix = suffix;
    return r;
}

// The chosen folder and name with the given extension in place of any other.
QString withSuffix(const QString &chosen, const QString &suffix)
{
    // Only the last extension is replaced, because completeBaseName keeps any inner dots. For
    // example "C:/t/a.b.old" with "rtp" gives "C:/t/a.b.rtp", and "C:/t/house" gains ".rtp".
    const QFileInfo info(chosen);
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('.') + suffix;
}

// A copy's progress, which can stop it (a stopped copy leaves nothing behind).
WorkProgress copyProgress(QWidget *parent, const QString &target)
{
    // The target is shown with the platform's separators, so "C:/Data/x.had" reads "C:\Data\x.had"
    // on Windows.
    return {parent, QStringLiteral("正在复制数据库到 %1 ...").arg(QDir::toNativeSeparators(target)),
            QStringLiteral("取消"), 1000};
}

// Whether an existing file at target may be replaced by a copy: the user says.
bool mayReplace(const QString &target)
{
    // Short-circuits: a missing target needs no question. An existing one is replaced only on an
    // explicit Yes, which is the default button.
    return !QFileInfo::exists(target) ||
           prompter().question(QStringLiteral("覆盖已存在的文件 ") +
                                   QDir::toNativeSeparators(target) + QStringLiteral(" 吗?"),
                               Prompter::Yes | Prompter::No, Prompter::Yes) == Prompter::Yes;
}

// The copy runs on a thread of its own; this thread answers its steps. A copy that cannot be
// made is told before the user is asked about replacing the target.
bool copyWithProgress(QWidget *parent, const QString &source, const QString &target)
{
    // copyRefusal returns an empty text when the copy may go ahead and a reason otherwise. That
    // reason is shown as an error, and nothing is copied or asked.
    if (const QString why = copyRefusal(source, target); !why.isEmpty()) {
        prompter().error(why);
        return false;
    }
    if (!mayReplace(target)) return false;
    WorkProgress progress = copyProgress(parent, target);
    // The progress object lives in this frame and is captured by reference. CopyDatabaseFile
    // returns only with the copy's result, so the object outlives every step call.
    return CopyDatabaseFile(source, target,
                            [&progress](int permille) { return progress.step(permille); });
}

// A copy of a window's reports as its source reads them (a year on a server, read on a thread
// and connection of the copy's own).
bool saveCopyWithProgress(QWidget *parent, ReportWindow *child, const QString &target)
{
    // Unlike copyWithProgress there is no refusal check first; only the overwrite question guards
    // the target.
    if (!mayReplace(target)) return false;
    WorkProgress progress = copyProgress(parent, target);
    return child->saveCopy(target, [&progress](int permille) { return progress.step(permille); });
}

} // namespace

// Falls back in three steps. First the MDI area's active frame, then the last window activated
// (m_lastActive, cleared by the destroyed handler), then the last window in the MDI area's list.
// Null only when no report window exists.
ReportWindow *MainWindow::activeChild() const
{
    if (ReportWindow *child = childOf(m_mdi->activeSubWindow())) return child;
    if (auto *last = qobject_cast<ReportWindow *>(m_lastActive.data())) return last;
    const QList<ReportWindow *> all = children();
    return all.isEmpty() ? nullptr : all.constLast();
}

// Built afresh on every call from the MDI area's list, in that list's order.
QList<ReportWindow *> MainWindow::children() const
{
    QList<ReportWindow *> out;
    // A window being destroyed no longer casts to a report window, so it is left out.
    for (QMdiSubWindow *sub : m_mdi->subWindowList()) {
        if (ReportWindow *c = childOf(sub)) out << c;
    }
    return out;
}

// Every window is handed the same main-window actions, so a command in a window's own menu runs
// the same QAction as the main menu. The grade action is passed twice: in the list and on its own.
ChildCommands MainWindow::childCommandsForWindow() const
{
    ChildCommands commands;
    commands.reportListMenu = {m_cmd.Actn_RecordAppend,
                               m_cmd.Actn_RecordDelete,
                               nullptr,
                               m_cmd.Actn_RecordSaveAsTemplate,
                               m_cmd.Actn_RecordInstead,
                               nullptr,
                               m_cmd.Actn_RecordFirst,
                               m_cmd.Actn_RecordPrior,
                               m_cmd.Actn_RecordNext,
                               m_cmd.Actn_RecordLast,
                               nullptr,
                               m_cmd.actnRecordCalcu};
    commands.computeGrade = m_cmd.actnRecordCalcu;
    return commands;
}

ReportWindow *MainWindow::OpenDatabaseWindow(const QString &path)
{
    // A large file takes seconds to open while the windows paint: say what is going on, and
    // take it back when done, unless the opening said something of its own meanwhile.
    const QString opening = QStringLiteral("正在打开 %1……")
                                .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
    statusBar()->showMessage(opening);
    const auto done = qScopeGuard([this, &opening] {
        if (statusBar()->currentMessage() == opening) statusBar()->clearMessage();
    });
    // If the ReportWindow constructor throws, no window is added and the guard still clears the
    // status text. The caption is the file name without its last extension, so "2023.had" shows as
    // "2023".
    return addReportWindow(new ReportWindow(path, childCommandsForWindow()),
                           QFileInfo(path).completeBaseName());
}

ReportWindow *MainWindow::OpenServerWindow(const serverdb::Address &address, int year)
{
    // The server source is built inside the block that holds the wait cursor. The cursor is
    // restored before the window is made, and a throw there leaves no window behind.
    std::unique_ptr<ReportSource> source;
    {
        const BusyCursor busy;
        source = std::make_unique<ReportServer>(address, year);
    }
    ReportWindow *child =
        addReportWindow(new ReportWindow(std::move(source), childCommandsForWindow()),
                        ReportPlace::server(address, year).name());
    // serverdb::toUrl turns address and year into one text; autoOpenServer reads such a text back
    // with serverdb::fromUrl.
    child->setReopenAddress(serverdb::toUrl(address, year));
    // A read-only window is announced in the status bar for 60000 ms, one minute.
    if (child->isReadOnly())
        statusBar()->showMessage(
            QStringLiteral("用户 %1 在服务器上只能查看鉴定年份 %2 的报告，不能保存、增加或删除。")
                .arg(address.user)
                .arg(year),
            60000);
    return child;
}

bool MainWindow::importIntoServer(const QString &path, const serverdb::Address &address, int year)
{
    // True only when the import ran to its end. A refused question, a stop or an error thrown
    // inside the lambda leaves it false.
    bool imported = false;
    guardedWithReason(
        [&] {
            sql::Connection connection;
            qint64 held = 0;
            {
                const BusyCursor busy;
                connection = serverdb::connect(address, QStringLiteral("import"));
                serverdb::useYear(connection.database(), year);
                if (!serverdb::canWrite(connection.database()))
                    throw AppError(QStringLiteral("没有权限：服务器上的这个用户只能查看，不能"
                                                  "导入鉴定报告。"));
                QSqlQuery count = sql::exec(connection.database(),
                                            QStringLiteral("select count(*) from projecttab"));
                if (count.next()) held = count.value(0).toLongLong();
            }
            bool add = false;
            // A year with no reports is imported without a question. A year that already holds
            // reports needs an explicit Yes (No is the default), and add passes that answer on to
            // importFile.
            if (held > 0) {
                if (prompter().question(
                        QStringLiteral("服务器上的鉴定年份 %1 已经有 %2 份鉴定报告。\n"
                                       "把文件中的鉴定报告添加到这些报告之后吗？")
                            .arg(year)
                            .arg(held),
                        Prompter::Yes | Prompter::No, Prompter::No) != Prompter::Yes)
                    return;
                add = true;
            }
            WorkProgress progress(this,
                                  QStringLiteral("正在把 %1 导入到服务器上的鉴定年份 %2 ...")
                                      .arg(QDir::toNativeSeparators(path))
                                      .arg(year),
                                  QStringLiteral("停止"), 1000);
            serverdb::ImportSummary summary;
            // The checking connection is dropped before the import opens its own connection inside
            // the run.
            connection = {};
            // On a thread and a connection of its own: the windows paint meanwhile, and 停止
            // rolls the one transaction back.
            const bool done = RunWithProgress(
                [&](const std::function<bool(int)> &step) {
                    const sql::Connection own =
                        serverdb::connect(address, QStringLiteral("import"));
                    serverdb::useYear(own.database(), year);
                    return serverdb::importFile(path, own.database(), add, step, &summary);
                },
                [&progress](int permille) { return progress.step(permille); });
            progress.close();
            // done is false when the run was stopped; the message tells the user the server year
            // is unchanged.
            if (!done) {
                prompter().information(
                    QStringLiteral("导入已停止，服务器上的鉴定年份 %1 没有任何改变。").arg(year));
                return;
            }
            // summary was filled by importFile through the pointer: reports is the count imported,
            // and rowsWithoutReport is the number of table rows whose report number matched none.
            imported = true;
            QString told = QStringLiteral("已把 %1 中的 %2 份鉴定报告导入到服务器上的鉴定年份 %3。")
                               .arg(QDir::toNativeSeparators(path))
                               .arg(summary.reports)
                               .arg(year);
            // Kept on the server as in the file, where no report showed them either.
            if (summary.rowsWithoutReport > 0)
                told += QStringLiteral("\n文件中有 %1 行计算表的报告编号不属于任何报告，"
                                       "这些行也已原样保存，但不会显示在任何报告中。")
                            .arg(summary.rowsWithoutReport);
            prompter().information(told);
        },
        QStringLiteral("导入到服务器错误!"));
    return imported;
}

ReportWindow *MainWindow::addReportWindow(ReportWindow *child, const QString &name)
{
    // m_newestChild always names the window added last.
    m_newestChild = child;

    // The Window-menu entry: choosing it brings every window of that caption forward.
    auto *item = new QAction(name + QStringLiteral("& "), this);
    item->setObjectName(QStringLiteral("WindowMenuItem"));
    item->setStatusTip(name);
    item->setCheckable(true);
    m_windowList->addAction(item);
    m_windowMenu->addAction(item);
    // Maps each window to its menu entry; the rename and destroyed handlers find the entry here.
    m_windowItems.insert(child, item);
    connect(item, &QAction::triggered, this, [this, item, child] {
        // Every window of that caption comes forward; the entry's own window ends up active.
        auto *own = qobject_cast<QMdiSubWindow *>(child->parentWidget());
        for (QMdiSubWindow *sub : m_mdi->subWindowList()) {
            if (sub != own && sub->windowTitle() == item->statusTip())
                m_mdi->setActiveSubWindow(sub);
        }
        m_mdi->setActiveSubWindow(own);
    });

    connect(child, &ReportWindow::saveAsRequested, this, [this, child] { saveAs(child); });
    connect(child, &ReportWindow::statusMessage, this,
            [this](const QString &text) { statusBar()->showMessage(text, 20000); });
    // Stays while the report is shown and edited elsewhere.
    connect(child, &ReportWindow::shownReportEditorChanged, this, [this](const QString &editor) {
        if (editor.isEmpty())
            statusBar()->clearMessage();
        else
            statusBar()->showMessage(QStringLiteral("%1 正在编辑这份报告：他保存后您再保存时，"
                                                    "程序会先告诉您，谁的修改都不会被覆盖。")
                                         .arg(editor));
    });
    // A new database path renames the window. For example, a path ending "/2024.had" gives the
    // caption "2024" on the window, its frame and its menu entry.
    connect(child, &ReportWindow::databasePathChanged, this, [this, child](const QString &now) {
        const QString caption = QFileInfo(now).completeBaseName();
        child->setWindowTitle(caption);
        if (QWidget *sub = child->parentWidget()) sub->setWindowTitle(caption);
        if (QAction *entry = m_windowItems.value(child)) {
            entry->setText(caption + QStringLiteral("& "));
            entry->setStatusTip(caption);
        }
    });
    // Changes to a window's source state and the window's end (the destroyed handler passes an
    // empty reason) both go through showSourceGone.
    connect(child, &ReportWindow::sourceGoneChanged, this,
            [this, child](const QString &why) { showSourceGone(child, why); });
    // Page changes in either pane re-evaluate which commands are enabled.
    connect(child, &ReportWindow::pageChanged, this, &MainWindow::UpdateCommandStates);
    connect(child, &ReportWindow::leftPageChanged, this, &MainWindow::UpdateCommandStates);
    connect(child, &QObject::destroyed, this, [this, child] {
        // Emitted while the window is half torn down, before weak pointers to it are cleared.
        if (m_lastActive.data() == static_cast<QObject *>(child)) m_lastActive = nullptr;
        // take removes the map entry and returns the action, which is then deleted. For a window
        // with no entry it returns null, and delete does nothing.
        delete m_windowItems.take(child);
        // Clears this window's reason. Its menu entry is already gone at this point, so no
        // "reconnected" message is shown.
        showSourceGone(child, QString());
        UpdateCommandStates();
    });

    QMdiSubWindow *sub = m_mdi->addSubWindow(child);
    // Closing the frame then destroys it together with the report window inside, which fires the
    // destroyed handler above.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // The window menu's close action also claims Ctrl+W, the preview's key: it keeps Ctrl+F4.
    if (QMenu *menu = sub->systemMenu()) {
        for (QAction *a : menu->actions()) {
            if (a->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_W)))
                a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
        }
    }
    sub->setWindowTitle(name);
    child->setWindowTitle(name);
    m_childSeen = true;
    sub->showMaximized();
    m_mdi->setActiveSubWindow(sub);
    childActivated(sub); // also where the frame itself is not active yet
    return child;
}

void MainWindow::childActivated(QMdiSubWindow *window)
{
    // Called with the frame now active, or with null when none is. Only a report window is
    // recorded, but command states are updated either way.
    if (ReportWindow *child = childOf(window)) {
        m_lastActive = child;
        child->finishLoading(); // from now on edits mark the report modified
        child->refreshIfChangedElsewhere();
    }
    UpdateCommandStates();
}

void MainWindow::showSourceGone(ReportWindow *child, const QString &why)
{
    // Keeps one reason per window whose source is lost; an empty reason removes the window from
    // the map.
    const bool wasGone = !m_sourcesGone.value(child).isEmpty();
    if (why.isEmpty())
        m_sourcesGone.remove(child);
    else
        m_sourcesGone.insert(child, why);
    // A window that goes from lost to not lost, and still has its menu entry (so it is not being
    // destroyed), is announced as savable again for 20 s.
    if (wasGone && why.isEmpty() && m_windowItems.contains(child))
        statusBar()->showMessage(
            QStringLiteral("已重新连接到%1，现在可以保存。").arg(child->windowTitle()), 20000);
    // The active window's word first.
    QString shown = m_sourcesGone.value(activeChild());
    // Otherwise the first reason in the map's order is shown, so the label names some lost window
    // while any remains, and it hides when none do.
    if (shown.isEmpty() && !m_sourcesGone.isEmpty()) shown = m_sourcesGone.cbegin().value();
    m_sourceGoneLabel->setText(shown);
    m_sourceGoneLabel->setVisible(!shown.isEmpty());
}

void MainWindow::onChild(QAction *command, void (ReportWindow::*work)())
{
    // The active window is looked up when the action fires, not when it is connected. With no
    // window the action does nothing.
    connect(command, &QAction::triggered, this, [this, work] {
        if (ReportWindow *child = activeChild()) (child->*work)();
    });
}

void MainWindow::connectFileCommands()
{
    connect(m_cmd.Actn_FileNew, &QAction::triggered, this, [this] {
        const QString path = prompter().saveFileName(databaseRequest(
            QStringLiteral("保存新数据库为"), m_appDir + QStringLiteral("/Data"), lastSaveName));
        if (path.isEmpty()) return;
        // Remembered before the overwrite question, so a refused overwrite still proposes the same
        // name next time.
        lastSaveName = path;
        const bool replace = QFileInfo::exists(path);
        // An existing file needs an explicit Yes, with No as the default and a warning icon.
        // replace then asks CreateReportDatabase to delete and recreate it.
        if (replace && prompter().question(QStringLiteral("数据库 ") + path +
                                               QStringLiteral(" 已存在!\r\n删除并创建吗?"),
                                           Prompter::Yes | Prompter::No, Prompter::No,
                                           Prompter::Icon::Warning) != Prompter::Yes)
            return;
        bool created = false;
        // created stays false if CreateReportDatabase throws, so no window opens after a failed
        // creation.
        guarded([&] { created = reportRecords().CreateReportDatabase(path, replace); });
        if (created) OpenDatabaseWindow(path);
    });
    connect(m_cmd.Actn_FileOpen, &QAction::triggered, this, [this] {
        const QString path = prompter().openFileName(
            databaseRequest(QStringLiteral("打开房屋安全鉴定数据库"),
                            m_appDir + QStringLiteral("/Data"), lastOpenName));
        if (path.isEmpty()) return;
        lastOpenName = path;
        OpenDatabaseWindow(path);
    });
    connect(m_cmd.actnFileConnectServer, &QAction::triggered, this, [this] {
        // Shown with open(), which returns at once. The callback returns false when
        // OpenServerWindow throws and true when a window opened.
        auto *dialog = new ServerConnectDialog(
            [this](const serverdb::Address &address, int year) {
                bool opened = false;
                guarded([&] { opened = OpenServerWindow(address, year) != nullptr; }, QString());
                return opened;
            },
            this);
        dialog->open();
    });
    connect(m_cmd.actnFileImportServer, &QAction::triggered, this, [this] {
        // Unlike Open, the chosen file is not stored in lastOpenName. The same connect dialog,
        // relabelled for importing, then hands its address and year to importIntoServer.
        const QString path = prompter().openFileName(
            databaseRequest(QStringLiteral("选择要导入到服务器的报告文件"),
                            m_appDir + QStringLiteral("/Data"), lastOpenName));
        if (path.isEmpty()) return;
        auto *dialog = new ServerConnectDialog(
            [this, path](const serverdb::Address &address, int year) {
                return importIntoServer(path, address, year);
            },
            this, QStringLiteral("导入到服务器 - %1").arg(QFileInfo(path).fileName()),
            QStringLiteral("导入(&I)"));
        dialog->open();
    });
    connect(m_cmd.Actn_FileClose, &QAction::triggered, this, [this] {
        // Closes the frame, which goes through its close handling; with WA_DeleteOnClose set in
        // addReportWindow, that destroys the window.
        if (ReportWindow *child = activeChild()) child->parentWidget()->close();
    });
    connect(m_cmd.Actn_FileSave, &QAction::triggered, this, [this] {
        if (ReportWindow *child = activeChild()) child->save();
    });
    connect(m_cmd.Actn_FileSaveAs, &QAction::triggered, this, [this] {
        if (ReportWindow *child = activeChild()) saveAs(child);
    });
}

void MainWindow::saveAs(ReportWindow *child)
{
    guardedWithReason(
        [&] {
            // A server's year is offered under its window's name, made a file name.
            QString suggested = QFileInfo(child->databasePath()).fileName();
            if (!child->isOnFile())
                suggested = child->windowTitle().replace(
                                QRegularExpression(QStringLiteral("[/\\\\:@*?\"<>|]")),
                                QStringLiteral("-")) +
                            QStringLiteral(".had");
            const QString chosen = prompter().saveFileName(databaseRequest(
                QStringLiteral("另存为"), m_appDir + QStringLiteral("/Backup"), suggested));
            if (chosen.isEmpty()) return;
            const QFileInfo info(chosen);
            // Any typed extension is replaced by .had, so "copy.bak" is saved as "copy.had".
            const QString target =
                info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".had");
            // A file deleted or replaced under the window: the window's own database and edits.
            if (!child->fileGoneReason().isEmpty()) {
                // Only this path asks about overwriting here; the other two ask inside their
                // helpers.
                if (mayReplace(target)) child->saveAsNewFile(target);
            } else if (!child->isOnFile()) {
                saveCopyWithProgress(this, child, target); // the window stays on the server
            } else {
                // A window on a file is copied file to file, after copyRefusal's check.
                copyWithProgress(this, child->databasePath(), target);
            }
        },
        QStringLiteral("保存项目错误!"));
}

void MainWindow::showReportHistory()
{
    ReportWindow *child = activeChild();
    // Nothing happens without a window bound to a report.
    if (!child || !child->isBound()) return;
    std::optional<QList<ReportChange>> changes;
    // guarded returning false ends the command when changesOfShown throws.
    if (!guarded([&] { changes = child->changesOfShown(); }, QString())) return;
    // An empty optional means the source keeps no change records, which the message attributes to
    // report files.
    if (!changes) {
        prompter().information(QStringLiteral(
            "报告文件不记录修改。修改记录只保存在办公室数据库服务器上的鉴定年份中。"));
        return;
    }
    const QString number = child->controls().labedtFileNo->text();
    // The report as stored now (the row read, not the form's unsaved edits).
    QJsonObject current;
    const Dataset &reports = child->ReportQuery();
    // Only a row in Browse state is read; with no rows or during an edit the dialog gets an empty
    // object. Column names become lower-case keys and null values JSON nulls, so a null Address
    // gives "address": null.
    if (!reports.isEmpty() && reports.state() == Dataset::State::Browse) {
        for (const Dataset::Column &column : reports.columns()) {
            const QVariant v = reports.value(column.name);
            current.insert(column.name.toLower(),
                           v.isNull() ? QJsonValue() : QJsonValue::fromVariant(v));
        }
    }
    auto *dialog = new ReportHistoryDialog(
        number.isEmpty() ? QStringLiteral("（没有文号的报告）") : number, *changes, current,
        [child = QPointer<ReportWindow>(child)](const QString &column) {
            return child ? child->binding().columnLabel(column) : QString();
        },
        this);
    dialog->open();
}

void MainWindow::connectRecordCommands()
{
    connect(m_cmd.Actn_RecordSaveAsTemplate, &QAction::triggered, this, [this] {
        ReportWindow *child = activeChild();
        if (!child || !child->isBound()) return;
        guardedWithReason(
            [&] {
                const QString chosen = prompter().saveFileName(templateRequest(
                    QStringLiteral("将当前鉴定报告保存为模板"),
                    child->ReportQuery().text(QStringLiteral("Address")), QStringLiteral("Btp")));
                if (chosen.isEmpty()) return;
                // mkpath creates the template folder if it is missing and does nothing if it
                // exists.
                QDir().mkpath(appState().dirPath(QStringLiteral("Template")));
                btp::writeFile(withSuffix(chosen, QStringLiteral("Btp")), child->reportTemplate());
            },
            QStringLiteral("保存模板错误!"));
    });
    connect(m_cmd.Actn_RecordInstead, &QAction::triggered, this, [this] {
        ReportWindow *child = activeChild();
        if (!child) return;
        const QString chosen = prompter().openFileName(
            templateRequest(QStringLiteral("选择模板"), QString(), QStringLiteral("Btp")));
        if (chosen.isEmpty()) return;
        // If readFile throws, applyTemplate is never called and the report is left as it was.
        guarded([&] { child->applyTemplate(btp::readFile(chosen)); });
    });
    connect(m_cmd.Actn_FileSaveAsTemplate, &QAction::triggered, this, [this] {
        // A copy of the whole report database, kept among the templates.
        ReportWindow *child = activeChild();
        if (!child) return;
        guarded(
            [&] {
                const QString chosen = prompter().saveFileName(templateRequest(
                    QStringLiteral("将当前项目保存为模板"), QString(), QStringLiteral("rtp")));
                if (chosen.isEmpty()) return;
                const QString target = withSuffix(chosen, QStringLiteral("rtp"));
                // A window on a file copies its database file; a server window goes through
                // saveCopy. Either way the extension becomes rtp.
                if (child->isOnFile())
                    copyWithProgress(this, child->databasePath(), target);
                else
                    saveCopyWithProgress(this, child, target);
            },
            QStringLiteral("保存模板错误!"));
    });
    connect(m_cmd.actnRecordHistory, &QAction::triggered, this, &MainWindow::showReportHistory);
    onChild(m_cmd.Actn_RecordAppend, &ReportWindow::RecordAppend);
    onChild(m_cmd.Actn_RecordInsert, &ReportWindow::RecordInsert);
    onChild(m_cmd.Actn_RecordDelete, &ReportWindow::RecordDelete);
    onChild(m_cmd.actnRecordCalcu, &ReportWindow::computeDangerGrade);
    const std::pair<QAction *, ReportWindow::Move> moves[] = {
        {m_cmd.Actn_RecordFirst, ReportWindow::Move::First},
        {m_cmd.Actn_RecordPrior, ReportWindow::Move::Prior},
        {m_cmd.Actn_RecordNext, ReportWindow::Move::Next},
        {m_cmd.Actn_RecordLast, ReportWindow::Move::Last}};
    for (const auto &[command, move] : moves) {
        // Copied into a plain local before capture, because structured bindings cannot be captured
        // by a lambda before C++20.
        const ReportWindow::Move m = move;
        connect(command, &QAction::triggered, this, [this, m] {
            if (ReportWindow *child = activeChild()) child->RecordMove(m);
        });
    }
}

void MainWindow::AutoOpenDatabase()
{
    const IniFile ini(appState().configPath());
    // With AutoOpenItem off (it defaults to on), the default database opens instead of the
    // remembered one. A remembered name missing from the ini also falls back to the default.
    const QString path =
        ini.readBool(QStringLiteral("Commond"), QStringLiteral("AutoOpenItem"), true)
            ? ini.readString(QStringLiteral("Commond"), QStringLiteral("OpenFileName"),
                             appState().defaultDatabasePath())
            : appState().defaultDatabasePath();
    if (path.startsWith(QLatin1String("postgresql://"))) {
        autoOpenServer(path);
        return;
    }
    // A path that is not an existing file opens nothing and says nothing.
    if (!path.isEmpty() && QFileInfo(path).isFile()) OpenDatabaseWindow(path);
}

void MainWindow::autoOpenServer(const QString &url)
{
    serverdb::Address address;
    int year = 0;
    try {
        address = serverdb::fromUrl(url, &year);
    } catch (const AppError &) {
        return; // not an address this program wrote: nothing opens, as for a missing file
    }
    // A year still at 0 after parsing opens nothing.
    if (year == 0) return;
    // With the password the desktop keeps for it, if any; else the dialog asks for it.
    address.password = passwordstore::read(serverdb::toUrl(address));
    QString failure;
    try {
        OpenServerWindow(address, year);
        return;
    } catch (const AppError &e) {
        failure = e.message();
    }
    // On failure the connect command is triggered, which creates its dialog. findChild then finds
    // that dialog among the main window's children, and it is prefilled with the address, year and
    // reason.
    m_cmd.actnFileConnectServer->trigger();
    if (auto *dialog = findChild<ServerConnectDialog *>())
        dialog->showFailedOpen(
            address, year,
            QStringLiteral("没有自动打开上次的鉴定年份 %1：%2").arg(year).arg(failure));
}

bool MainWindow::closeEveryWindow()
{
    // Every window with unsaved edits is asked, the active one first; Cancel (or a report that
    // cannot be stored) keeps the program and every window open.
    QList<ReportWindow *> order = children();
    if (ReportWindow *active = activeChild()) {
        order.removeAll(active);
        order.prepend(active);
    }
    for (ReportWindow *child : order) {
        // Only a window with unsaved edits is brought forward, so its question is asked over the
        // window it concerns.
        if (child->isModified())
            m_mdi->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(child->parentWidget()));
        // CloseQuery is asked of every window, modified or not. The first refusal cancels the
        // close on all windows, including those already asked.
        if (!child->CloseQuery()) {
            for (ReportWindow *c : order)
                c->cancelClose();
            return false;
        }
    }
    // Close the others first, so the active window's database is the one remembered.
    std::reverse(order.begin(), order.end());
    for (ReportWindow *child : order)
        child->parentWidget()->close();
    return true;
}
