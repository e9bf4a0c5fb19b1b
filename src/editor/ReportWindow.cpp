#include "ReportWindow.h"

#include "AppError.h"
#include "AppState.h"
#include "CalcTableEditor.h"
#include "Clock.h"
#include "DatabaseFiles.h"
#include "Dataset.h"
#include "Guard.h"
#include "IniFile.h"
#include "InputFilters.h"
#include "Prompter.h"
#include "ReportBinding.h"
#include "ReportDatabase.h"
#include "ReportListModel.h"
#include "ReportQuery.h"
#include "ReportRecords.h"
#include "Responsive.h"
#include "ResultSetXml.h"
#include "Sql.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTreeView>

#include <sys/stat.h>

namespace {

// The wait cursor while a database may keep the window waiting (another program holding it).
struct BusyCursor
{
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

bool loading()
{
    return appState().loadingWindow;
}

// The window's file was deleted, moved or replaced by another program: nothing is written.
class FileGoneError : public AppError
{
public:
    using AppError::AppError;
};

} // namespace

ReportWindow::ReportWindow(const QString &path, const ChildCommands &commands, QWidget *parent)
    : QWidget(parent), m_databasePath(path),
      m_connection(reportdb::uniqueConnectionName(QStringLiteral("report"))),
      m_reportQuery(std::make_unique<Dataset>(m_connection)),
      m_calcuQuery(std::make_unique<Dataset>(m_connection)),
      m_resultSet(std::make_unique<ResultSetWriter>())
{
    setObjectName(QStringLiteral("frmChildWin"));
    setAttribute(Qt::WA_DeleteOnClose);
    buildReportPages(this, c);
    m_binding = new ReportBinding(c, this);
    m_calcTable = new CalcTableEditor(c, commands.computeGrade, this);

    connect(c.pageTabs, &QTabBar::currentChanged, this, [this](int i) {
        c.pageStack->setCurrentIndex(i); // the tab below shows its page
        emit pageChanged(i);
    });
    connect(c.leftPages, &QTabWidget::currentChanged, this, &ReportWindow::leftPageChanged);
    connect(m_binding, &ReportBinding::changed, this, &ReportWindow::markChanged);
    connect(m_binding, &ReportBinding::entryTextChanged, this,
            [this](int column, const QString &text) {
                if (m_listModel)
                    m_listModel->setEntryText(m_reportQuery->recNo() - 1,
                                              ReportListModel::Column(column), text);
            });
    connect(m_calcTable, &CalcTableEditor::changed, this, &ReportWindow::markChanged);
    connect(m_calcTable, &CalcTableEditor::edited, this, [this] { setModified(true); });
    installInputHandling();
    setupReportList(commands);
    restoreListWidth();
    const QDate today = appClock().now().date();
    c.queryFrom->setDate(today);
    c.queryTo->setDate(today);
    // As long as the widest column searched holds.
    int widest = 0;
    for (int item = 0; item <= 3; ++item)
        widest = qMax(widest, reportquery::textLimit(reportquery::itemOf(item)));
    c.queryText->lineEdit()->setMaxLength(widest);
    connect(c.queryButton, &QPushButton::clicked, this, &ReportWindow::runQueryFromPage);
    connect(c.btnShowAll, &QPushButton::clicked, this, &ReportWindow::showAllReports);
    open();
}

namespace {

// The user's own settings of the window layout, beside the program's config.ini.
QSettings layoutSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Lumarel"),
                     QStringLiteral("lumarel-layout"));
}

const QString ListWidthKey = QStringLiteral("ReportWindow/ListWidth");

} // namespace

void ReportWindow::restoreListWidth()
{
    // Wide enough for the report number and the start of the address; then as the user left it.
    const int width = qBound(120, layoutSettings().value(ListWidthKey, 330).toInt(), 2000);
    c.splitter->setSizes({width, 1000});
    connect(c.splitter, &QSplitter::splitterMoved, this, [this] {
        const int shown = c.splitter->sizes().value(0);
        if (shown > 0) layoutSettings().setValue(ListWidthKey, shown);
    });
}

ReportWindow::~ReportWindow()
{
    m_resultSet.reset(); // a result set still being written is given up
    // The list lets go of the dataset before the datasets and then the connection go.
    c.reportListView->setModel(nullptr);
    m_reportQuery->close();
    m_calcuQuery->close();
    reportdb::close(m_connection);
}

void ReportWindow::open()
{
    const BusyCursor busy;
    QString failure;
    const bool ok = guarded([&] {
        try {
            openDatabase();
        } catch (const std::exception &e) {
            failure = failureText(e);
            throw;
        }
    });
    if (!ok) {
        // Nothing that looks like a report: say why instead, and keep the commands answering.
        c.pageStack->hide();
        c.pageTabs->hide();
        c.LeftPanel->setEnabled(false);
        c.NotOpen->setText(
            failure +
            QStringLiteral(
                "\n\n这个窗口没有打开数据库。请关闭它，再用“文件 → 打开”选择鉴定报告数据库。"));
        c.NotOpen->show();
    }
    finishOpening(ok);
}

void ReportWindow::openDatabase()
{
    reportdb::open(m_databasePath, m_connection);
    rememberFile();
    prepareReports(reportquery::everyReport());
    try {
        m_listModel->openAndFill(); // the rows and the list in one pass over the file
    } catch (const AppError &e) {
        // Damage deep inside the file shows only here: say which file, as opening does.
        throw AppError(QStringLiteral("打开数据库 %1 错误:\n%2")
                           .arg(QDir::toNativeSeparators(m_databasePath), e.message()));
    }
    m_bound = true;
    if (m_reportQuery->isEmpty()) {
        // An empty database gets one blank report at once.
        m_reportQuery->append();
        m_binding->ClearForm();
        m_binding->FormToRecord(*m_reportQuery);
        m_reportQuery->post();
        FillReportList();
    }
}

void ReportWindow::finishOpening(bool ok)
{
    if (ok) {
        guarded([&] {
            m_reportQuery->first();
            showCurrentReport();
            selectCurrentEntry();
        });
    }
    showPage(0);
    c.reportScroll->verticalScrollBar()->setValue(0);
    setModified(false);
}

void ReportWindow::setModified(bool modified)
{
    if (modified == m_modified) return;
    m_modified = modified;
}

void ReportWindow::markChanged()
{
    if (!m_showing) setModified(!loading());
}

void ReportWindow::installInputHandling()
{
    // Enter moves on from every one-line field of the three pages.
    auto *enter = new EnterMovesOn([this](bool next) { focusNextPrevChild(next); }, this);
    for (QWidget *field : std::initializer_list<QWidget *>{c.labedtClient1,
                                                           c.dtpickTrustDate1,
                                                           c.labedtLinkMan,
                                                           c.labedtLinkPhone1,
                                                           c.labedtAddress1,
                                                           c.labedtPropertyRightMan1,
                                                           c.labedtPropertyRightCertificate1,
                                                           c.labedtApprPurpose1,
                                                           c.labedtFileNo,
                                                           c.labedtClient2,
                                                           c.labedtTrustDate2,
                                                           c.labedtAddress2,
                                                           c.labedtLinkPhone2,
                                                           c.labedtPropertyRightMan2,
                                                           c.labedtPropertyRightCertificate2,
                                                           c.cbbBldgPurpose,
                                                           c.labedtBuildYear,
                                                           c.cbbStrucStyle,
                                                           c.labedtLayers,
                                                           c.cbbPlaneShape,
                                                           c.cbbPropertyRightAttr,
                                                           c.labedtBuildAreaHowff,
                                                           c.labedtBuildAreaTrade,
                                                           c.labedtBuildAreaGarage,
                                                           c.labedtBuildAreaFactory,
                                                           c.labedtBuildAreaOther,
                                                           c.labedtSum,
                                                           c.labedtMemory,
                                                           c.labedtApprPurpose2,
                                                           c.labedtAppraiser1,
                                                           c.labedtApprUnit,
                                                           c.labedtAppraiser,
                                                           c.labedtAssessor,
                                                           c.labedtAuthorizedMan,
                                                           c.dtpickApprDate,
                                                           c.queryFrom,
                                                           c.queryTo,
                                                           c.queryText})
        enter->watch(field);
    new WheelScroll(c.intakeScroll);
    new WheelScroll(c.reportScroll);
    // Entering the report panel forms the area sum.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && c.reportPanel->isAncestorOf(now)) m_binding->UpdateAreaSum();
    });
}

bool ReportWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == c.reportListView && event->type() == QEvent::KeyRelease) {
        if (m_bound && c.reportListView->currentIndex().isValid())
            GoToReport(c.reportListView->currentIndex().row());
    }
    return QWidget::eventFilter(watched, event);
}

void ReportWindow::resolveConflict(const ConflictError &e)
{
    const Prompter::Button answer = prompter().question(
        e.message() + QStringLiteral("\n\n是否放弃窗口中的修改，重新载入数据库中现在保存的内容？\n"
                                     "选“否”则修改留在窗口中，您可以先把需要的文字复制出来。"),
        Prompter::Yes | Prompter::No, Prompter::No);
    if (answer != Prompter::Yes) throw Cancelled();
    reloadReports();
}

void ReportWindow::reloadReports()
{
    const QScopedValueRollback<bool> reading(m_reading, true);
    m_reportQuery
        ->refresh(); // drops the pending row; stays on the same report where it still exists
    if (m_reportQuery->isEmpty()) {
        m_binding->ClearForm();
        m_calcTable->setRows(assess::ClearCalcuTable());
    } else {
        showCurrentReport();
    }
    m_listModel->fill();
    selectCurrentEntry();
    setModified(false);
}

void ReportWindow::refreshIfChangedElsewhere()
{
    // Another window or program stored meanwhile: show what the file holds now, unless this
    // window has edits of its own (they are checked when stored).
    // Nor while this window reads the file and lets the windows paint meanwhile.
    if (!m_bound || m_modified || m_reading || !m_reportQuery->isOpen() ||
        !m_reportQuery->changedElsewhere())
        return;
    guarded([&] { reloadReports(); });
}

int ReportWindow::currentPage() const
{
    return c.pageTabs->currentIndex();
}

void ReportWindow::showPage(int i)
{
    if (i < 0 || i >= c.pageStack->count()) return;
    c.pageTabs->setCurrentIndex(i);
    c.pageStack->setCurrentIndex(i);
}

int ReportWindow::leftPage() const
{
    return c.leftPages->currentIndex();
}

void ReportWindow::showLeftPage(int i)
{
    c.leftPages->setCurrentIndex(i);
}

bool ReportWindow::isBrowserShown() const
{
    return !c.LeftPanel->isHidden();
}

void ReportWindow::setBrowserShown(bool shown)
{
    c.LeftPanel->setVisible(shown);
}

ReportEntries ReportWindow::reportEntries() const
{
    return m_binding->reportEntries();
}

btp::ReportTemplate ReportWindow::reportTemplate() const
{
    btp::ReportTemplate t;
    for (int i = 0; i < btp::TextCount; ++i)
        t.texts[i] = m_binding->textOf(QString::fromLatin1(btp::textColumns().at(i)));
    for (const assess::CalcuRow &row : m_calcTable->rows()) {
        std::array<QString, btp::CellColumns> cells;
        for (int col = 0; col < btp::CellColumns; ++col)
            cells[col] = row.at(col + 1);
        t.rows << cells;
    }
    return t;
}

void ReportWindow::applyTemplate(const btp::ReportTemplate &t)
{
    for (int i = 0; i < btp::TextCount; ++i)
        m_binding->setTextOf(QString::fromLatin1(btp::textColumns().at(i)), t.texts.at(i));
    assess::CalcuRows rows;
    for (const auto &cells : t.rows) {
        assess::CalcuRow row;
        for (int col = 0; col < btp::CellColumns; ++col)
            row[col + 1] = cells.at(col);
        rows << row;
    }
    assess::renumberCalcuRows(rows);
    m_calcTable->setRows(rows);
}

void ReportWindow::runQueryFromPage()
{
    runQuery(c.queryFrom->date(), c.queryTo->date(), c.queryItem->checkedId(),
             c.queryText->currentText().trimmed());
}

void ReportWindow::runQuery(const QDate &from, const QDate &to, int item, const QString &text)
{
    const reportquery::Criteria criteria{from, to, reportquery::itemOf(item), text};
    if (const QString why = reportquery::refusal(criteria); !why.isEmpty()) {
        prompter().warning(why);
        return;
    }
    reopenReports([&] { prepareReports(reportquery::statementFor(criteria)); }, true, -1);
    if (!m_filtered) return;
    // The result set as XML, for other tools; nothing here reads it. Written on a thread of its
    // own, after the reports found are shown; a failure is told here, on the window's thread.
    QPointer<ReportWindow> self(this);
    m_resultSet->start(
        resultSetOf(*m_reportQuery, m_databasePath),
        appState().dirPath(QStringLiteral("Temp")) + QStringLiteral("/main.txt"),
        [self](const QString &why) {
            QMetaObject::invokeMethod(
                qApp, [self, why] { tellResultSetFailure(self, why); }, Qt::QueuedConnection);
        },
        [self](const QString &why) {
            // Not written, to keep the disk from filling: said in passing.
            QMetaObject::invokeMethod(
                qApp,
                [self, why] {
                    if (self) emit self->statusMessage(why);
                },
                Qt::QueuedConnection);
        },
        m_resultSetKeepFree);
}

void ReportWindow::tellResultSetFailure(const QPointer<ReportWindow> &window, const QString &why)
{
    if (!window) return;
    // Not in the middle of reading a large file while it lets the windows paint: the message
    // box would take the user's input there.
    if (responsive::inTick()) {
        QTimer::singleShot(100, qApp, [window, why] { tellResultSetFailure(window, why); });
        return;
    }
    guarded([&] { throw AppError(why); });
}

void ReportWindow::waitForResultSet()
{
    m_resultSet->wait();
}

void ReportWindow::showAllReports()
{
    reopenReports([&] { prepareReports(reportquery::everyReport()); }, false,
                  m_reportQuery->currentRowId());
}

void ReportWindow::prepareReports(const reportquery::Statement &statement)
{
    m_reportQuery->clearParameters();
    for (auto it = statement.parameters.cbegin(); it != statement.parameters.cend(); ++it)
        m_reportQuery->setParameter(it.key(), it.value());
    m_reportQuery->setSql(statement.sql);
}

void ReportWindow::reopenReports(const std::function<void()> &prepare, bool query, qint64 stayOn)
{
    if (!m_bound) return;
    const QScopedValueRollback<bool> reading(m_reading, true);
    c.busyIndicator->show();
    c.busyIndicator->repaint();
    // The shown report is stored first; if that fails the edits stay and nothing else happens.
    if (!save()) {
        c.busyIndicator->hide();
        return;
    }
    const bool ok = guarded([&] {
        prepare();
        m_listModel->openAndFill(); // the rows and the list in one pass over the file
        m_filtered = query;
        const int at = stayOn >= 0 ? int(m_reportQuery->rowIds().indexOf(stayOn)) : -1;
        if (at > 0) m_reportQuery->moveTo(at);
        // The count of the reports found, while they are what the window shows.
        if (query)
            c.queryResult->setPlainText(QStringLiteral("查出符合条件的鉴定报告共有 %1 份")
                                            .arg(m_reportQuery->recordCount()));
        else
            c.queryResult->clear();
        if (m_reportQuery->isEmpty()) {
            m_binding->ClearForm();
            m_calcTable->setRows(assess::ClearCalcuTable());
        } else {
            showCurrentReport();
        }
        selectCurrentEntry();
        setModified(false);
    });
    if (!ok) {
        // The dataset may be closed by the failure: go back to every report.
        m_filtered = false;
        guarded([&] {
            prepareReports(reportquery::everyReport());
            m_listModel->openAndFill();
            if (!m_reportQuery->isEmpty()) showCurrentReport();
            selectCurrentEntry();
        });
    }
    c.btnShowAll->setEnabled(m_filtered);
    c.busyIndicator->hide();
}

void ReportWindow::setAutoSaveInterval(int milliseconds)
{
    c.timerAutoSave->setInterval(milliseconds);
}

int ReportWindow::autoSaveInterval() const
{
    return c.timerAutoSave->interval();
}

void ReportWindow::computeDangerGrade()
{
    recordCommand(m_bound, Prompter::Icon::Warning,
                  QStringLiteral("数据库没有打开，没有可以计算危险性等级的鉴定报告。"),
                  [&] { m_calcTable->computeDangerGrade(); });
}

void ReportWindow::storeReport()
{
    if (!m_bound) throw AppError(QStringLiteral("数据库没有打开，不能保存。"));
    checkFileIsOurs();
    try {
        m_binding->FormToRecord(*m_reportQuery);
        // The row and its calculation rows in one transaction; the rows follow a new number.
        m_store.store(*m_reportQuery, m_calcTable->rows());
    } catch (const ConflictError &e) {
        resolveConflict(e);
        return;
    } catch (const AppError &e) {
        // Name the field as the user sees it, not the column.
        throw AppError(m_binding->withLabels(e.message()));
    }
    setModified(false);
}

bool ReportWindow::save()
{
    if (!m_modified) return true;
    QString gone;
    bool stored = false;
    {
        const BusyCursor busy;
        stored = guarded([&] {
            try {
                storeReport();
            } catch (const FileGoneError &e) {
                gone = e.message();
            }
        });
    }
    if (gone.isEmpty()) return stored;
    if (prompter().question(gone + QStringLiteral("\n\n窗口中的修改仍然保留。现在把数据库连同修改"
                                                  "另存为一个新的文件吗？"),
                            Prompter::Yes | Prompter::No, Prompter::Yes) == Prompter::Yes)
        emit saveAsRequested();
    return !m_modified;
}

void ReportWindow::rememberFile()
{
    struct stat st = {};
    if (::stat(QFile::encodeName(m_databasePath).constData(), &st) != 0) return;
    m_fileDevice = quint64(st.st_dev);
    m_fileInode = quint64(st.st_ino);
}

QString ReportWindow::reportAddress() const
{
    return c.labedtAddress2->text();
}

QString ReportWindow::fileGoneReason() const
{
    if (!m_bound) return QString();
    const QString shown = QDir::toNativeSeparators(m_databasePath);
    struct stat st = {};
    if (::stat(QFile::encodeName(m_databasePath).constData(), &st) != 0)
        return QStringLiteral("数据库文件 %1 已被删除或移走，不能保存到那里。").arg(shown);
    if (quint64(st.st_dev) != m_fileDevice || quint64(st.st_ino) != m_fileInode)
        return QStringLiteral(
                   "数据库文件 %1 已被另一个文件替换，为了不写进别的文件，不能保存到那里。")
            .arg(shown);
    return QString();
}

void ReportWindow::checkFileIsOurs() const
{
    if (const QString why = fileGoneReason(); !why.isEmpty()) throw FileGoneError(why);
}

void ReportWindow::saveAsNewFile(const QString &target)
{
    if (!m_bound || !CopyOpenDatabase(m_connection, target)) return;
    const BusyCursor busy;
    const qint64 shownRow = m_reportQuery->currentRowId();
    // The form keeps the edits while the window goes over to the copy.
    guarded([&] {
        m_reportQuery->close();
        m_calcuQuery->close();
        reportdb::close(m_connection);
        m_bound = false;
        reportdb::open(target, m_connection);
        m_databasePath = target;
        rememberFile();
        m_bound = true;
        m_listModel->openAndFill();
        const int at = int(m_reportQuery->rowIds().indexOf(shownRow));
        if (at > 0) m_reportQuery->moveTo(at);
        // The copy holds what the window loaded: the table's edits are stored over that.
        if (!m_reportQuery->isEmpty()) m_store.load(*m_reportQuery);
        emit databasePathChanged(target);
        if (m_modified) storeReport();
        m_listModel->fill();
        selectCurrentEntry();
    });
}

bool ReportWindow::CloseQuery()
{
    if (m_closeAgreed || !m_modified) return m_closeAgreed = true;
    const Prompter::Button answer =
        prompter().question(QStringLiteral("数据已被更改,保存吗?"),
                            Prompter::Yes | Prompter::No | Prompter::Cancel, Prompter::Yes);
    // A report that could not be stored stays open with the user's edits.
    m_closeAgreed = answer == Prompter::No || (answer == Prompter::Yes && save());
    return m_closeAgreed;
}

void ReportWindow::closeEvent(QCloseEvent *event)
{
    appState().closeCancelled = !CloseQuery();
    if (appState().closeCancelled) {
        event->ignore();
        return;
    }
    // RememberLastDatabase
    guarded([&] {
        IniFile(appState().configPath())
            .writeString(QStringLiteral("Commond"), QStringLiteral("OpenFileName"), m_databasePath);
    });
    event->accept();
}

void ReportWindow::loadCalcuRows()
{
    m_calcTable->setRows(m_store.load(*m_reportQuery));
}

void ReportWindow::showCurrentReport()
{
    {
        // Filling the form is no edit: a report only read from the file is not stored again by
        // the next move (a Next must not cost a synced write nor ask to save at close).
        const QScopedValueRollback<bool> showing(m_showing, true);
        m_binding->RecordToForm(*m_reportQuery);
        loadCalcuRows();
    }
    // Edits a failed store kept in the row buffer stay marked.
    if (m_reportQuery->state() == Dataset::State::Browse) setModified(false);
}

void ReportWindow::setupReportList(const ChildCommands &commands)
{
    m_listModel = new ReportListModel(*m_reportQuery, this);
    c.reportListView->setModel(m_listModel);
    c.reportListView->setItemDelegate(new ReportListDelegate(c.reportListView));
    c.reportListView->installEventFilter(this); // a key release shows the entry's report
    connect(c.reportListView, &QTreeView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid()) GoToReport(index.row());
    });
    // The report list's context menu.
    c.reportListView->setContextMenuPolicy(Qt::ActionsContextMenu);
    for (QAction *a : commands.reportListMenu) {
        if (!a) {
            a = new QAction(c.reportListView);
            a->setSeparator(true);
        }
        c.reportListView->addAction(a);
    }
}

void ReportWindow::FillReportList()
{
    if (m_reportQuery->state() == Dataset::State::Edit ||
        m_reportQuery->state() == Dataset::State::Insert)
        m_reportQuery->post(); // a pending row belongs in the list
    m_listModel->fill();
}

void ReportWindow::selectCurrentEntry()
{
    m_listModel->shownRowChanged();
    const QModelIndex index = m_listModel->index(m_reportQuery->recNo() - 1, 0);
    if (!index.isValid()) return;
    c.reportListView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                                   QItemSelectionModel::Rows);
    c.reportListView->scrollTo(index);
}

void ReportWindow::GoToReport(int n)
{
    if (!m_bound) return;
    // Storing may let the windows paint; the form is not shown half-changed meanwhile. A move
    // alone repaints only the fields and list entries that change.
    const bool storing = m_modified;
    if (storing) setUpdatesEnabled(false);
    guarded([&] {
        if (m_modified) storeReport();
        if (reportRecords().MoveToRecord(*m_reportQuery, n) && !m_reportQuery->eof())
            showCurrentReport();
        m_listModel->shownRowChanged();
        setModified(false);
    });
    if (storing) {
        setUpdatesEnabled(true);
        update();
    }
}

void ReportWindow::recordCommand(bool available, Prompter::Icon icon, const QString &refusal,
                                 const std::function<void()> &work)
{
    if (!available) {
        if (icon == Prompter::Icon::Warning)
            prompter().warning(refusal);
        else
            prompter().error(refusal);
        return;
    }
    guarded(work);
}

void ReportWindow::RecordAppend()
{
    recordCommand(m_bound, Prompter::Icon::Error,
                  QStringLiteral("数据库没有打开，不能增加鉴定报告。"), [&] {
                      checkFileIsOurs();
                      if (m_modified) storeReport();
                      reportRecords().AppendReport(*m_reportQuery);
                      m_binding->ClearForm();
                      m_calcTable->setRows(assess::ClearCalcuTable());
                      // The blank form goes into the new row at once, with the blank table under
                      // its number.
                      storeReport();
                      // One entry more; the whole list is read again only when it is out of step.
                      if (m_listModel->rowCount() + 1 == m_reportQuery->recordCount())
                          m_listModel->entryInserted(m_reportQuery->recNo() - 1);
                      else
                          FillReportList();
                      selectCurrentEntry();
                  });
}

void ReportWindow::RecordInsert()
{
    recordCommand(m_bound, Prompter::Icon::Error,
                  QStringLiteral("数据库没有打开，不能重新载入鉴定报告。"), [&] {
                      if (m_modified) checkFileIsOurs();
                      if (m_modified)
                          m_store.store(
                              *m_reportQuery,
                              m_calcTable->rows()); // the table only: the form is not in the row
                      m_binding->RecordToForm(*m_reportQuery);
                  });
}

void ReportWindow::RecordDelete()
{
    recordCommand(m_bound, Prompter::Icon::Warning, QStringLiteral("数据表已空，不能删除!"), [&] {
        checkFileIsOurs();
        if (m_modified) storeReport();
        const int deleted = m_reportQuery->recNo() - 1;
        try {
            if (!reportRecords().DeleteReport(*m_reportQuery)) return;
        } catch (const ConflictError &e) {
            resolveConflict(e);
            return;
        }
        if (!m_reportQuery->isEmpty()) showCurrentReport();
        if (m_listModel->rowCount() == m_reportQuery->recordCount() + 1)
            m_listModel->entryRemoved(deleted);
        else
            FillReportList();
        selectCurrentEntry();
    });
}

void ReportWindow::RecordMove(Move move)
{
    recordCommand(m_bound && m_listModel->rowCount() > 0, Prompter::Icon::Error,
                  QStringLiteral("数据表已空，不能移动记录"), [&] {
                      if (m_modified) checkFileIsOurs();
                      if (m_modified)
                          m_binding->FormToRecord(
                              *m_reportQuery); // the move stores it; the grid is not stored here
                      switch (move) {
                      case Move::First:
                          reportRecords().MoveFirst(*m_reportQuery);
                          break;
                      case Move::Prior:
                          reportRecords().MovePrior(*m_reportQuery);
                          break;
                      case Move::Next:
                          reportRecords().MoveNext(*m_reportQuery);
                          break;
                      case Move::Last:
                          reportRecords().MoveLast(*m_reportQuery);
                          break;
                      }
                      selectCurrentEntry();
                      if (move != Move::Next || !m_reportQuery->eof()) showCurrentReport();
                  });
}
