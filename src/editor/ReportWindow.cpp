#include "ReportWindow.h"

#include "AppError.h"
#include "AppState.h"
#include "Assessment2016.h"
#include "CalcTableEditor.h"
#include "Clock.h"
#include "Dataset.h"
#include "Grading2016Panel.h"
#include "GradingSheetOf.h"
#include "Guard.h"
#include "IniFile.h"
#include "InputFilters.h"
#include "PhotoPage.h"
#include "Prompter.h"
#include "ReportBinding.h"
#include "ReportFile.h"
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
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextDocument>
#include <QTimer>

namespace {

// The wait cursor while a database may keep the window waiting (another program holding it).
struct BusyCursor
{
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

} // namespace

ReportWindow::ReportWindow(const QString &path, const ChildCommands &commands, QWidget *parent)
    : ReportWindow(path, nullptr, commands, parent)
{
}

ReportWindow::ReportWindow(std::unique_ptr<ReportSource> source, const ChildCommands &commands,
                           QWidget *parent)
    : ReportWindow(QString(), std::move(source), commands, parent)
{
}

ReportWindow::ReportWindow(const QString &path, std::unique_ptr<ReportSource> source,
                           const ChildCommands &commands, QWidget *parent)
    : QWidget(parent), m_databasePath(path), m_given(std::move(source)),
      m_resultSet(std::make_unique<ResultSetWriter>())
{
    setObjectName(QStringLiteral("frmChildWin"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The file's report ids are read on a thread of their own while the pages are built.
    if (!m_given && !path.isEmpty()) {
        try {
            m_fileAhead = std::make_unique<ReportFile>(path);
            m_fileAhead->readRowIdsAhead();
        } catch (...) {
            m_fileAheadFailure = std::current_exception();
        }
    }
    buildReportPages(this, c);
    m_binding = new ReportBinding(c, this);
    m_calcTable = new CalcTableEditor(c, commands.computeGrade, this);
    connectPhotoPage();

    connect(c.pageTabs, &QTabBar::currentChanged, this, [this](int i) {
        c.pageStack->setCurrentIndex(i); // the tab below shows its page
        emit pageChanged(i);
    });
    connect(c.leftPages, &QTabWidget::currentChanged, this, &ReportWindow::leftPageChanged);
    connect(m_binding, &ReportBinding::changed, this, &ReportWindow::markChanged);
    connect(m_binding, &ReportBinding::entryTextChanged, this,
            [this](int column, const QString &text) {
                if (m_listModel)
                    m_listModel->setEntryText(reports().recNo() - 1,
                                              ReportListModel::Column(column), text);
            });
    connect(m_calcTable, &CalcTableEditor::changed, this, &ReportWindow::markChanged);
    connect(m_calcTable, &CalcTableEditor::edited, this, [this] { setModified(true); });
    connect(c.cbbGradingMethod, &QComboBox::activated, this, &ReportWindow::gradingMethodChosen);
    connect(c.grading2016, &Grading2016Panel::edited, this, [this] {
        m_gradingEdited = true;
        setModified(true);
    });
    connect(c.grading2016, &Grading2016Panel::evaluated, this, [this] {
        m_sheet.reset();
        showGradingResult();
    });
    connect(c.labedtSum, &QLineEdit::textChanged, c.grading2016, &Grading2016Panel::setReportArea);
    connect(c.labedtLayers, &QLineEdit::textEdited, c.grading2016,
            &Grading2016Panel::setReportLayers);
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
    connect(c.timerAutoSave, &QTimer::timeout, this, [this] { autoSave(); });
    setAutoSaveInterval(qBound(1, appState().options.autoSaveTime, 30) * 60000);
    open();
}

namespace {

// The user's own settings of the window layout, beside the program's config.ini.
QSettings layoutSettings()
{
    return {QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Lumarel"),
            QStringLiteral("lumarel-layout")};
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
    // The list lets go of the reports before the source goes.
    c.reportListView->setModel(nullptr);
    delete m_listModel;
    m_source.reset();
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
    if (m_fileAheadFailure) std::rethrow_exception(std::exchange(m_fileAheadFailure, nullptr));
    if (m_given)
        m_source = std::move(m_given);
    else if (m_fileAhead)
        m_source = std::move(m_fileAhead);
    else
        m_source = std::make_unique<ReportFile>(m_databasePath);
    bindReportList();
    try {
        m_listModel->openAndFill(); // the rows and the list in one pass over the file
    } catch (const AppError &e) {
        // Damage deep inside the file shows only here: say which file, as opening does.
        throw AppError(QStringLiteral("打开数据库 %1 错误:\n%2").arg(sourceName(), e.message()));
    }
    // Told from the source's own event handling: the refresh waits for the window's turn.
    m_source->setChangeListener([this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                emit storedElsewhere();
                changeTold();
            },
            Qt::QueuedConnection);
    });
    m_source->setEditorsListener([this] {
        QMetaObject::invokeMethod(this, &ReportWindow::editorsChanged, Qt::QueuedConnection);
    });
    m_source->setGoneListener([this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_bound) emit sourceGoneChanged(m_source->goneReason());
            },
            Qt::QueuedConnection);
    });
    m_bound = true;
    if (!m_source->canStore()) makeReadOnly();
    // A year on a server is shared: opening it writes nothing there (a viewer could not, and
    // the others would see a blank report appear). Its first report comes with the first Save
    // or Append.
    if (reports().isEmpty() && isOnFile()) {
        // An empty database gets one blank report at once.
        reports().append();
        m_binding->ClearForm();
        m_binding->FormToRecord(reports());
        m_calcTable->setRows(assess::ClearCalcuTable());
        showGrading({}, true);
        storeTables();
        FillReportList();
    }
}

void ReportWindow::finishOpening(bool ok)
{
    if (ok) {
        guarded([&] {
            if (reports().isEmpty()) {
                m_binding->ClearForm();
                m_calcTable->setRows(assess::ClearCalcuTable());
                return;
            }
            reports().first();
            showCurrentReport();
            selectCurrentEntry();
        });
    }
    showPage(0);
    c.reportScroll->verticalScrollBar()->setValue(0);
    setModified(false);
}

void ReportWindow::editorsChanged()
{
    if (!m_bound || !m_listModel) return;
    m_listModel->setEditors(m_source->editors());
    tellShownReportsEditor();
}

QString ReportWindow::shownReportEditor() const
{
    if (!m_bound || reports().isEmpty()) return {};
    return m_source->editors().value(reports().currentRowId());
}

void ReportWindow::tellShownReportsEditor()
{
    const QString editor = shownReportEditor();
    if (editor == m_toldEditor) return;
    m_toldEditor = editor;
    emit shownReportEditorChanged(editor);
}

void ReportWindow::setModified(bool modified)
{
    // A user who may only look changes nothing that could be stored (a grade computed to be
    // read, page settings to print by).
    if (modified && isReadOnly()) return;
    if (modified == m_modified) return;
    m_modified = modified;
    // Others see who has the report open with edits (advisory, nothing is locked).
    if (m_bound && m_source) m_source->tellEditing(modified);
    // What others stored while the user edited shows once the edits are stored or given up.
    if (!modified && m_refreshWaiting)
        QMetaObject::invokeMethod(this, &ReportWindow::changeTold, Qt::QueuedConnection);
}

void ReportWindow::changeTold()
{
    m_refreshWaiting = true;
    if (!m_bound || m_modified || m_reading || !m_binding || m_binding->isLoading()) return;
    m_refreshWaiting = false;
    refreshIfChangedElsewhere();
}

QString ReportWindow::sourceName() const
{
    if (isOnFile()) return QDir::toNativeSeparators(m_databasePath);
    if (m_source) return m_source->location();
    return m_given ? m_given->location() : QString();
}

std::optional<QList<ReportChange>> ReportWindow::changesOfShown() const
{
    if (!m_bound) return std::nullopt;
    return m_source->changesOfShown();
}

ReportPlace ReportWindow::place() const
{
    if (isOnFile() || !m_source) return ReportPlace::file(m_databasePath);
    return m_source->place();
}

bool ReportWindow::saveCopy(const QString &target, const std::function<bool(int)> &progress)
{
    return m_bound && m_source->saveCopy(target, progress);
}

void ReportWindow::markChanged()
{
    if (!m_showing) setModified(!m_binding->isLoading());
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
        const QModelIndex selected = c.reportListView->currentIndex();
        // Releasing Ctrl after Ctrl+T, or any key on the entry already shown, would only read
        // the same report again; a modified one is still stored.
        if (m_bound && selected.isValid() &&
            (m_modified || selected.row() != reports().recNo() - 1))
            GoToReport(selected.row());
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
    // Drops the pending row; stays on the same report where it still exists.
    reports().refresh();
    if (reports().isEmpty()) {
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
    if (!m_bound || m_modified || m_reading || !m_source->changedElsewhere()) return;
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
    // Asked for by a command (F3, say): the page's first control takes the keyboard.
    QWidget *first =
        i == 0 ? static_cast<QWidget *>(c.reportListView) : c.queryItem->checkedButton();
    if (first && first->isVisible()) first->setFocus(Qt::ShortcutFocusReason);
}

bool ReportWindow::isBrowserShown() const
{
    return !c.LeftPanel->isHidden();
}

void ReportWindow::setBrowserShown(bool shown)
{
    c.LeftPanel->setVisible(shown);
}

const ReportControls &ReportWindow::controls() const
{
    m_binding->fillDeferred();
    return c;
}

ReportEntries ReportWindow::reportEntries() const
{
    ReportEntries entries = m_binding->reportEntries();
    if (c.cbbGradingMethod->currentIndex() == 0) {
        // Made once for each grading: the preview asks again at every page it turns.
        if (!m_sheet)
            m_sheet = gradingSheetOf(c.grading2016->assessment(), c.grading2016->evaluation());
        entries.gradingSheet = m_sheet;
    }
    entries.photos = printedPhotos();
    entries.photosPerPage = photosPerPage();
    return entries;
}

int ReportWindow::photosPerPage() const
{
    // The preview asks at every page it draws: config.ini is read once, and again only after
    // page setup (of this window or another) wrote a new choice.
    const int writes = photosPerPageWrites();
    if (m_photosPerPageRead != writes) {
        m_photosPerPage = LoadPhotosPerPage();
        m_photosPerPageRead = writes;
    }
    return m_photosPerPage;
}

void ReportWindow::finishLoading()
{
    m_binding->setLoading(false);
}

bool ReportWindow::isLoading() const
{
    return m_binding->isLoading();
}

const PageSettings &ReportWindow::pageSettings() const
{
    return m_binding->pageSettings();
}

bool ReportWindow::pageSettingsDefaulted() const
{
    return m_binding->pageSettingsDefaulted();
}

bool ReportWindow::setPageSettings(const PageSettings &settings)
{
    m_binding->setPageSettings(settings);
    // A query that shows no report has no row: the settings go in with the form at Save.
    const bool hasRow = m_bound && reports().isOpen() &&
                        !(reports().isEmpty() && reports().state() == Dataset::State::Browse);
    if (hasRow && !isReadOnly() && !WritePageSettings(reports(), settings)) return false;
    setModified(true);
    return true;
}

btp::ReportTemplate ReportWindow::reportTemplate() const
{
    Report r = m_binding->formReport();
    r.rows = m_calcTable->rows();
    return btp::templateOf(r);
}

void ReportWindow::applyTemplate(const btp::ReportTemplate &t)
{
    Report r = m_binding->formReport();
    btp::applyTo(t, r);
    m_binding->showEdited(r);
    m_calcTable->setRows(r.rows);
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
    reopenReports(criteria, -1);
    // The result set is read back from the file on a connection of its own; a server's query
    // leaves it out.
    if (!m_criteria || !isOnFile()) return;
    // The result set as XML, for other tools; nothing here reads it. Written on a thread of its
    // own, after the reports found are shown; a failure is told here, on the window's thread.
    QPointer<ReportWindow> self(this);
    m_resultSet->start(
        resultSetOf(reports(), m_databasePath),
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
    if (m_bound) reopenReports(std::nullopt, reports().currentRowId());
}

void ReportWindow::reopenReports(const std::optional<reportquery::Criteria> &criteria,
                                 qint64 stayOn)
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
        m_source->choose(criteria);
        m_listModel->openAndFill(); // the rows and the list in one pass over the file
        m_criteria = criteria;
        const int at = stayOn >= 0 ? int(reports().rowIds().indexOf(stayOn)) : -1;
        if (at > 0) reports().moveTo(at);
        // The count of the reports found, while they are what the window shows.
        if (criteria)
            c.queryResult->setPlainText(
                QStringLiteral("查出符合条件的鉴定报告共有 %1 份").arg(reports().recordCount()));
        else
            c.queryResult->clear();
        if (reports().isEmpty()) {
            m_binding->ClearForm();
            m_calcTable->setRows(assess::ClearCalcuTable());
        } else {
            showCurrentReport();
        }
        selectCurrentEntry();
        setModified(false);
    });
    if (!ok) {
        // The reports may be closed by the failure: go back to every report.
        m_criteria.reset();
        guarded([&] {
            m_source->choose(std::nullopt);
            m_listModel->openAndFill();
            if (!reports().isEmpty()) showCurrentReport();
            selectCurrentEntry();
        });
    }
    c.btnShowAll->setEnabled(isFiltered());
    c.busyIndicator->hide();
}

void ReportWindow::setAutoSaveInterval(int milliseconds)
{
    c.timerAutoSave->start(milliseconds);
}

bool ReportWindow::autoSave()
{
    // Never in the middle of the window's own work, nor over a dialog the user is answering.
    if (!m_modified || !m_bound || m_reading || m_showing || QApplication::activeModalWidget() ||
        isReadOnly())
        return false;
    const auto tell = [this](const QString &text) {
        if (text != m_autoSaveTold) emit statusMessage(text);
        m_autoSaveTold = text;
    };
    QString why;
    try {
        m_binding->FormToRecord(reports());
        // What would need a question waits for the user's own Save.
        if (const QString other = m_source->numberSharedWith(); !other.isEmpty())
            why = QStringLiteral("报告编号已被另一份报告（%1）使用，请用“保存”确认。").arg(other);
        else
            storeTables();
    } catch (const ConflictError &e) {
        why = e.message();
    } catch (const AppError &e) {
        why = m_binding->withLabels(e.message());
    }
    if (!why.isEmpty()) {
        tell(QStringLiteral("自动保存没有进行：%1").arg(why));
        return false;
    }
    setModified(false);
    tell(QStringLiteral("已自动保存（%1）。")
             .arg(appClock().now().toString(QStringLiteral("HH:mm"))));
    return true;
}

int ReportWindow::autoSaveInterval() const
{
    return c.timerAutoSave->interval();
}

void ReportWindow::computeDangerGrade()
{
    recordCommand(m_bound, Prompter::Icon::Warning,
                  QStringLiteral("数据库没有打开，没有可以计算危险性等级的鉴定报告。"), [&] {
                      if (c.cbbGradingMethod->currentIndex() != 0) {
                          m_calcTable->computeDangerGrade();
                          return;
                      }
                      showGradingResult();
                      const grading2016::Evaluation &e = c.grading2016->evaluation();
                      prompter().message(
                          QStringLiteral("计算结果"),
                          e.problem ? e.lines().join(QLatin1Char('\n'))
                                    : QStringLiteral("该房屋的危险性等级为%1").arg(e.gradeText()),
                          e.problem ? Prompter::Icon::Warning : Prompter::Icon::None, Prompter::Ok,
                          Prompter::Ok);
                  });
}

void ReportWindow::makeReadOnly()
{
    // The report's own fields only: the query page's fields choose what is shown.
    for (QScrollArea *page : {c.intakeScroll, c.reportScroll}) {
        for (QLineEdit *e : page->findChildren<QLineEdit *>())
            e->setReadOnly(true);
        for (QPlainTextEdit *e : page->findChildren<QPlainTextEdit *>())
            e->setReadOnly(true);
        for (QAbstractSpinBox *e : page->findChildren<QAbstractSpinBox *>())
            e->setReadOnly(true);
        for (QComboBox *e : page->findChildren<QComboBox *>()) {
            if (!e->isEditable()) e->setEnabled(false); // an editable one's line is read-only
        }
    }
    m_calcTable->setReadOnly(true);
    c.cbbGradingMethod->setEnabled(false);
    c.grading2016->setReadOnly(true);
}

bool ReportWindow::storeReport()
{
    if (!m_bound) throw AppError(QStringLiteral("数据库没有打开，不能保存。"));
    try {
        m_binding->FormToRecord(reports());
        // A file files a report's table under its number: taking another report's number
        // would replace that report's table.
        if (const QString other = m_source->numberSharedWith(); !other.isEmpty()) {
            if (prompter().question(
                    QStringLiteral("编号“%1”已被另一份报告（%2）使用。报告文件按编号保存计算表，"
                                   "保存后两份报告共用一张计算表，那份报告原来的计算表会被"
                                   "这份报告的计算表替换。\n\n仍然保存吗？")
                        .arg(reports().text(QStringLiteral("FileNo")), other),
                    Prompter::Yes | Prompter::No, Prompter::No) != Prompter::Yes)
                throw Cancelled();
        }
        // The row and its calculation rows in one transaction; the rows follow a new number.
        storeTables();
    } catch (const ConflictError &e) {
        resolveConflict(e);
        return false; // what is stored now is shown instead
    } catch (const SourceGoneError &) {
        throw; // the caller offers Save As
    } catch (const Cancelled &) {
        throw;
    } catch (const AppError &e) {
        // Name the field as the user sees it, not the column.
        throw AppError(m_binding->withLabels(e.message()));
    }
    setModified(false);
    return true;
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
            } catch (const SourceGoneError &e) {
                gone = e.message();
            }
        });
    }
    if (stored && m_bound && m_listModel->rowCount() < reports().recordCount()) {
        // The first report of an empty list was stored: it gets its entry.
        FillReportList();
        selectCurrentEntry();
    }
    if (gone.isEmpty()) return stored;
    if (!isOnFile()) {
        // A server that cannot be reached cannot be copied either: the edits wait in the window
        // until it is back (it reconnects by itself).
        prompter().warning(gone);
        return false;
    }
    if (prompter().question(gone + QStringLiteral("\n\n窗口中的修改仍然保留。现在把数据库连同修改"
                                                  "另存为一个新的文件吗？"),
                            Prompter::Yes | Prompter::No, Prompter::Yes) == Prompter::Yes)
        emit saveAsRequested();
    return !m_modified;
}

QString ReportWindow::reportAddress() const
{
    return m_binding->textOf(QStringLiteral("Address"));
}

QString ReportWindow::fileGoneReason() const
{
    return m_bound ? m_source->goneReason() : QString();
}

void ReportWindow::saveAsNewFile(const QString &target)
{
    if (!m_bound || !m_source->saveCopy(target)) return;
    const BusyCursor busy;
    const qint64 shownRow = reports().currentRowId();
    // The form keeps the edits while the window goes over to the copy.
    guarded([&] {
        c.reportListView->setModel(nullptr);
        delete m_listModel;
        m_listModel = nullptr;
        m_source.reset();
        m_bound = false;
        m_source = std::make_unique<ReportFile>(target);
        m_databasePath = target;
        m_source->choose(m_criteria);
        bindReportList();
        m_bound = true;
        m_listModel->openAndFill();
        const int at = int(reports().rowIds().indexOf(shownRow));
        if (at > 0) reports().moveTo(at);
        // The copy holds what the window loaded: the table's edits are stored over that.
        if (!reports().isEmpty()) m_source->loadCalcuRows();
        if (m_photosShown) m_source->loadPhotos(); // the copy holds the photos the page shows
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
    // Ignored, the close returns false to whoever asked for it (QWidget::close()).
    if (!CloseQuery()) {
        event->ignore();
        return;
    }
    // RememberLastDatabase (a server's year by its address, without the password)
    const QString remembered = isOnFile() ? m_databasePath : m_reopenAddress;
    if (!remembered.isEmpty())
        guarded([&] {
            IniFile(appState().configPath())
                .writeString(QStringLiteral("Commond"), QStringLiteral("OpenFileName"), remembered);
        });
    event->accept();
}

void ReportWindow::loadCalcuRows()
{
    m_calcTable->setRows(m_source->loadCalcuRows());
    showGrading(m_source->loadedGrading());
}

void ReportWindow::storeTables()
{
    takeViewerCaption(); // a caption being typed is stored with the rest
    m_source->store(
        m_calcTable->rows(),
        {currentGrading(), m_photosEdited ? std::optional(c.photoPage->photos()) : std::nullopt});
    m_shownGrading = m_source->loadedGrading();
    m_gradingEdited = false;
    photosStored();
}

reportgrading::Grading ReportWindow::currentGrading() const
{
    if (!m_gradingEdited) return m_shownGrading;
    reportgrading::Grading g;
    g.method = c.cbbGradingMethod->currentIndex() == 0 ? reportgrading::Method2016
                                                       : reportgrading::Method1999;
    // The 2016 data is kept whichever method is chosen: switching back finds it as it was.
    const grading2016::Assessment &a = c.grading2016->assessment();
    if (g.method == reportgrading::Method2016 || a != grading2016::Assessment())
        g.data = grading2016::toJson(a);
    if (const char grade = c.grading2016->evaluation().grade(); grade && !g.data.isEmpty())
        g.grade = QString(QLatin1Char(grade));
    return g;
}

void ReportWindow::showGrading(const reportgrading::Grading &grading, bool fresh)
{
    const QScopedValueRollback<bool> showing(m_showing, true);
    m_shownGrading = fresh ? reportgrading::Grading{} : grading;
    m_gradingEdited = fresh;
    const bool is2016 = fresh || grading.method == reportgrading::Method2016;
    c.cbbGradingMethod->setCurrentIndex(is2016 ? 0 : 1);
    c.gradingStack->setCurrentIndex(is2016 ? 0 : 1);
    grading2016::Assessment a;
    if (!fresh && !grading.data.isEmpty()) {
        try {
            a = grading2016::fromJson(grading.data);
        } catch (const AppError &e) {
            // Shown empty; stored again only when the user edits it.
            emit statusMessage(e.message());
        }
    }
    if (fresh || grading.data.isEmpty()) a.storeys = qMax(1, c.labedtLayers->text().toInt());
    c.grading2016->setReportArea(c.labedtSum->text());
    c.grading2016->setAssessment(a);
    // Clearing an empty box still costs a relayout on every move.
    const QTextDocument *result = c.gradeResult->document();
    if (!is2016 && !(result->isEmpty() && !result->isUndoAvailable() && !result->isRedoAvailable()))
        c.gradeResult->clear();
    // Another report's tables: its photos are read when their page shows.
    forgetPhotos();
}

void ReportWindow::gradingMethodChosen(int index)
{
    if (isReadOnly()) return;
    c.gradingStack->setCurrentIndex(index);
    m_gradingEdited = true;
    setModified(true);
    if (index == 0)
        showGradingResult();
    else
        c.gradeResult->clear();
}

void ReportWindow::showGradingResult()
{
    if (c.cbbGradingMethod->currentIndex() != 0) return;
    c.gradeResult->setPlainText(c.grading2016->evaluation().lines().join(QLatin1Char('\n')));
}

void ReportWindow::showCurrentReport()
{
    {
        // Filling the form is no edit: a report only read from the file is not stored again by
        // the next move (a Next must not cost a synced write nor ask to save at close).
        const QScopedValueRollback<bool> showing(m_showing, true);
        m_binding->RecordToForm(reports());
        loadCalcuRows();
    }
    // Edits a failed store kept in the row buffer stay marked.
    if (reports().state() == Dataset::State::Browse) setModified(false);
    tellShownReportsEditor();
}

void ReportWindow::setupReportList(const ChildCommands &commands)
{
    c.reportListView->setItemDelegate(new ReportListDelegate(c.reportListView));
    c.reportListView->installEventFilter(this); // a key release shows the entry's report
    connect(c.reportListView, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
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

void ReportWindow::bindReportList()
{
    m_listModel = new ReportListModel(reports(), this);
    c.reportListView->setModel(m_listModel);
}

void ReportWindow::FillReportList()
{
    if (!m_bound) return;
    if (reports().state() == Dataset::State::Edit || reports().state() == Dataset::State::Insert)
        reports().post(); // a pending row belongs in the list
    m_listModel->fill();
}

void ReportWindow::selectCurrentEntry()
{
    m_listModel->shownRowChanged();
    const QModelIndex index = m_listModel->index(reports().recNo() - 1, 0);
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
        if (reportRecords().MoveToRecord(reports(), n) && !reports().eof()) showCurrentReport();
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
                      if (const QString why = m_source->goneReason(); !why.isEmpty())
                          throw SourceGoneError(why);
                      if (m_modified && !storeReport()) return;
                      reportRecords().AppendReport(reports());
                      m_binding->ClearForm();
                      m_calcTable->setRows(assess::ClearCalcuTable());
                      showGrading({}, true);
                      // The blank form goes into the new row at once, with the blank table under
                      // its number.
                      storeReport();
                      // One entry more; the whole list is read again only when it is out of step.
                      if (m_listModel->rowCount() + 1 == reports().recordCount())
                          m_listModel->entryInserted(reports().recNo() - 1);
                      else
                          FillReportList();
                      selectCurrentEntry();
                  });
}

void ReportWindow::RecordInsert()
{
    recordCommand(m_bound, Prompter::Icon::Error,
                  QStringLiteral("数据库没有打开，不能重新载入鉴定报告。"), [&] {
                      // The table only: the form is not in the row.
                      if (m_modified) storeTables();
                      m_binding->RecordToForm(reports());
                  });
}

void ReportWindow::RecordDelete()
{
    recordCommand(m_bound && !reports().isEmpty(), Prompter::Icon::Warning,
                  QStringLiteral("数据表已空，不能删除!"), [&] {
                      // After a reload the user sees what is stored now and deletes again
                      // if that is still wanted.
                      if (m_modified && !storeReport()) return;
                      const int deleted = reports().recNo() - 1;
                      try {
                          m_source->remove();
                      } catch (const ConflictError &e) {
                          resolveConflict(e);
                          return;
                      }
                      if (!reports().isEmpty()) showCurrentReport();
                      if (m_listModel->rowCount() == reports().recordCount() + 1)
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
                      takeViewerCaption();
                      if (m_modified) {
                          if (const QString why = m_source->goneReason(); !why.isEmpty())
                              throw SourceGoneError(why);
                      }
                      // The whole report is stored as a click on another entry stores it: a
                      // move that stored the form alone lost the calculation table, grading
                      // and photos typed since the last store.
                      if (m_modified && !storeReport()) return;
                      switch (move) {
                      case Move::First:
                          reportRecords().MoveFirst(reports());
                          break;
                      case Move::Prior:
                          reportRecords().MovePrior(reports());
                          break;
                      case Move::Next:
                          reportRecords().MoveNext(reports());
                          break;
                      case Move::Last:
                          reportRecords().MoveLast(reports());
                          break;
                      }
                      selectCurrentEntry();
                      if (move != Move::Next || !reports().eof()) showCurrentReport();
                  });
}
