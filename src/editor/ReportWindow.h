#pragma once

#include "CalcuTable.h"
#include "GradingSheet.h"
#include "PageSettings.h"
#include "Prompter.h"
#include "ReportControls.h"
#include "ReportEntries.h"
#include "ReportFile.h"
#include "ReportQuery.h"
#include "ReportSource.h"
#include "TemplateFile.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class CalcTableEditor;
class PhotoViewer;
struct PhotoMemberChoice;
class ConflictError;
class Dataset;
class QAction;
class ReportBinding;
class ReportListModel;
class ResultSetWriter;

// The program's commands a report window offers in its own menus and buttons.
struct ChildCommands
{
    QList<QAction *> reportListMenu; // the report list's context menu, nullptr = separator
    QAction *computeGrade = nullptr; // the grid menu's last entry and the grade button
};

// The editor of one open report database: one report at a time on three pages. It tells the
// main window what changed through its signals and never reaches into it.
class ReportWindow : public QWidget, public ReportEntrySource
{
    Q_OBJECT

public:
    // Opens the report database at path; a database that cannot be opened leaves the window
    // unbound (isBound() false) after the error was shown.
    ReportWindow(const QString &path, const ChildCommands &commands, QWidget *parent = nullptr);
    // Opens the reports of a source that is no file (a year on the office's database server);
    // the window owns it from now on.
    ReportWindow(std::unique_ptr<ReportSource> source, const ChildCommands &commands,
                 QWidget *parent = nullptr);
    ~ReportWindow() override;

    // The report database file; empty while the window works on a server.
    const QString &databasePath() const { return m_databasePath; }
    bool isOnFile() const { return !m_databasePath.isEmpty(); }
    // The user may only look at these reports (a server's read-only user).
    bool isReadOnly() const { return m_bound && !m_source->canStore(); }
    // The user another connection says is editing the shown report; empty when none.
    QString shownReportEditor() const;
    // What config.ini remembers as the database closed last for a window on a server (its
    // address without the password).
    void setReopenAddress(const QString &url) { m_reopenAddress = url; }
    // Where the reports are, as the user names it (the file's path or the server's year).
    QString sourceName() const;
    // Where the reports are, as a value others reach on connections of their own (statistics,
    // the register, batch PDFs). Only while bound, or on a file.
    ReportPlace place() const;
    // Writes the reports, as the window's source reads them, to a new report database file
    // (Save As of a window on a server); false after its own message when no copy was made, and
    // without one when `progress` stopped it (ReportSource::saveCopy).
    bool saveCopy(const QString &target, const std::function<bool(int permille)> &progress = {});
    // Who changed the shown report and when, newest first; nullopt where the window's source
    // keeps no such record (a file). Throws AppError when it cannot be read.
    std::optional<QList<ReportChange>> changesOfShown() const;
    bool isModified() const { return m_modified; }
    void setModified(bool modified);
    // The reports the window shows, positioned on the one shown (only while bound).
    Dataset &ReportQuery() { return m_source->reports(); }
    bool isBound() const { return m_bound; }
    // The controls with every field showing the report (the ones out of view are filled late).
    const ReportControls &controls() const;
    ReportBinding &binding() const { return *m_binding; }
    CalcTableEditor &calcTable() const { return *m_calcTable; }
    // How the shown report is graded as the window holds it now (the method chosen, the 2016
    // data and grade), which the next store keeps.
    reportgrading::Grading currentGrading() const;

    // Stores the shown report and its calculation rows as one transaction (the Save command).
    // Throws AppError (with the user's names for the columns) and keeps Modified on failure.
    // Stores the shown report and its table; false when a conflict made the window show what
    // is stored now instead (the user's edits given up as agreed).
    bool storeReport();
    // A user who may only look: the report's fields and table take no input.
    void makeReadOnly();
    // Others' word on who edits what reached the source: the list and the status bar follow.
    void editorsChanged();
    void tellShownReportsEditor();
    // The Save command: stores when modified; shows a failure and returns false. When the file
    // was deleted, moved or replaced by another program, says so and offers Save As.
    bool save();

    // Why the window's file is no longer the one it opened (deleted, moved or replaced by
    // another program), empty while it is.
    QString fileGoneReason() const;
    // Save As for a window whose file is gone: the database as the window reads it goes to
    // target, the window goes on with that file and stores its edits there.
    void saveAsNewFile(const QString &target);

    // Shows what the file holds now when another window or program stored since this window
    // last read it and this window has no edits of its own.
    void refreshIfChangedElsewhere();

    // The window is open and shown: from now on changes of its fields are the user's edits.
    void finishLoading();
    bool isLoading() const;

    // The close question, asked once: true when the window may close (stored, or the user
    // chose not to store). A later close of this window does not ask again until cancelClose().
    bool CloseQuery();
    void cancelClose() { m_closeAgreed = false; }

    // Pages: the notebook (0 登记, 1 鉴定和计算, 2 鉴定报告, 3 现场照片) and the left panel (0
    // 浏览, 1 查询).
    int currentPage() const;
    void showPage(int i);
    int leftPage() const;
    // Shows the report list (0) or the query page (1) and puts the focus on its first control.
    void showLeftPage(int i);
    bool isBrowserShown() const;
    void setBrowserShown(bool shown);

    // The report list and the record commands.
    enum class Move
    {
        First,
        Prior,
        Next,
        Last
    };
    void FillReportList();
    void GoToReport(int n);
    void RecordAppend();
    void RecordInsert();
    void RecordDelete();
    void RecordMove(Move move);
    ReportListModel *reportList() const { return m_listModel; }

    // The shown report's texts and calculation table as a template, and back: applying one
    // edits the form as typing would (it counts as a change); the table is set as it stands.
    btp::ReportTemplate reportTemplate() const;
    void applyTemplate(const btp::ReportTemplate &t);

    // The auto-save timer's interval; no action is bound to its tick yet.
    // Starts the auto-save timer anew with the interval.
    void setAutoSaveInterval(int milliseconds);
    // Stores a modified report as Save does, without a question: a conflict or failure is told
    // once in the status bar and the edits stay. What the timer runs; true when it stored.
    bool autoSave();
    int autoSaveInterval() const;

    // The query page: the reports appraised from `from` to `to` (ApprDate between the two
    // midnights) whose chosen column (0 文号, 1 房屋地址, 2 产权人, 3 委托人) contains text, if
    // any. The list, the record commands, saving and printing then work on the reports found.
    void runQueryFromPage();
    void runQuery(const QDate &from, const QDate &to, int item, const QString &text);
    // Back to every report of the database, staying on the report shown.
    void showAllReports();
    bool isFiltered() const { return m_criteria.has_value(); }
    // The query whose reports the window shows; none while it shows every report.
    const std::optional<reportquery::Criteria> &shownQuery() const { return m_criteria; }
    // The query's result set goes to Temp/main.txt on a thread of its own once the reports found
    // are shown; this waits until it is written.
    void waitForResultSet();
    // The room the result set must leave on its disk, in bytes (-1: 1 GB or a tenth of the
    // disk, whichever is more).
    void setResultSetKeepFree(qint64 bytes) { m_resultSetKeepFree = bytes; }

    // Computes the danger grade into the result box and announces it (the grade command).
    void computeDangerGrade();

    ReportEntries reportEntries() const override;
    // The page settings of the report shown (printing, the preview and the page setup take
    // them): read with its row, a new report's from config.ini.
    const PageSettings &pageSettings() const;
    // The shown report's row held no page settings (some or all): a new report's were taken.
    bool pageSettingsDefaulted() const;
    // New page settings for the report shown (page setup OK): into its row, stored with the
    // next Save, and the report marked modified. False, having said why, when they cannot be
    // written into the row.
    bool setPageSettings(const PageSettings &settings);
    // The house address as the report page shows it (what printing names the report by).
    QString reportAddress() const;

signals:
    void pageChanged(int page);
    void leftPageChanged(int page);
    // The user chose to save the database under a new name (its file is gone).
    void saveAsRequested();
    // The window now works on another file (after Save As of a gone file).
    void databasePathChanged(const QString &path);
    // Something to say in passing, in the status bar (not worth a message box).
    void statusMessage(const QString &text);
    // The source told that another connection stored reports; the list and the shown report
    // follow once the window has no edits of its own.
    void storedElsewhere();
    // Another user is (or, empty, no longer is) editing the report shown, as the others tell.
    void shownReportEditorChanged(const QString &editor);
    // The window's server was lost by itself (why it cannot store there, until it is back) or,
    // empty, is back.
    void sourceGoneChanged(const QString &why);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ReportWindow(const QString &path, std::unique_ptr<ReportSource> source,
                 const ChildCommands &commands, QWidget *parent);
    void open();
    void openDatabase();
    // Another connection stored: the list and the shown report follow as soon as the window
    // has no edits of its own.
    void changeTold();
    Dataset &reports() const { return m_source->reports(); }
    void bindReportList();
    void finishOpening(bool ok);
    void markChanged();
    void setupReportList(const ChildCommands &commands);
    void installInputHandling();
    void restoreListWidth();
    void resolveConflict(const ConflictError &e);
    void reloadReports();
    void loadCalcuRows();
    // Shows how the report is graded; `fresh` for a new report (the 2016 method, to be stored).
    void showGrading(const reportgrading::Grading &grading, bool fresh = false);
    void gradingMethodChosen(int index);
    void showGradingResult();
    // What stores the shown report: its calculation rows and how it is graded.
    void storeTables();
    void showCurrentReport();
    // Site photos. The page holds the shown report's photos once they are read: only when the
    // page is shown, never on a move; printing reads them when the page has not.
    void connectPhotoPage();
    void forgetPhotos();
    void showPhotosIfWanted();
    // A caption typed in the viewer and not yet told becomes the shown report's photo edit.
    void takeViewerCaption();
    void photosEdited();
    void photosStored();
    void updateMemberLinks();
    void viewPhoto(int row);
    QList<PhotoMemberChoice> memberChoices() const;
    QByteArray photoImage(const reportphotos::Photo &photo) const;
    QList<PrintedPhoto> printedPhotos() const;
    int photosPerPage() const;
    void selectCurrentEntry();
    // Shows the reports the criteria find (every report without), on the report with row id
    // stayOn if it is there.
    void reopenReports(const std::optional<reportquery::Criteria> &criteria, qint64 stayOn);
    static void tellResultSetFailure(const QPointer<ReportWindow> &window, const QString &why);

    // What every record command does first: refuses with its message (an error or a warning
    // box) when it is not available, else runs the work inside the guard.
    void recordCommand(bool available, Prompter::Icon icon, const QString &refusal,
                       const std::function<void()> &work);
    QString m_databasePath;
    std::unique_ptr<ReportSource> m_source; // none while the window is not bound
    std::unique_ptr<ReportSource> m_given;  // the source handed in, until opened
    // A file opened before the pages are built, its row ids read meanwhile; or why it did not
    // open, told when the window opens.
    std::unique_ptr<ReportFile> m_fileAhead;
    std::exception_ptr m_fileAheadFailure;
    bool m_refreshWaiting = false; // a change told while the window had edits
    QString m_reopenAddress;
    std::optional<reportquery::Criteria> m_criteria; // the query shown, if any
    ReportControls c;
    ReportBinding *m_binding = nullptr;
    CalcTableEditor *m_calcTable = nullptr;
    reportgrading::Grading m_shownGrading; // as loaded or last stored
    bool m_gradingEdited = false;          // the method or the 2016 data changed since
    bool m_photosShown = false;            // the photo page holds the report's photos
    bool m_photosEdited = false;           // added, removed, reordered or described since
    QPointer<PhotoViewer> m_viewer;
    mutable std::optional<QList<PrintedPhoto>> m_printedPhotos; // what printing took last
    mutable std::optional<GradingSheet> m_sheet; // the printed sheet of the grading shown
    // The appendix's photos a page as read from config.ini, and photosPerPageWrites() then.
    mutable int m_photosPerPage = 2;
    mutable int m_photosPerPageRead = -1;
    ReportListModel *m_listModel = nullptr;
    bool m_bound = false;
    bool m_modified = false;
    QString m_toldEditor;   // who the status bar last said edits the shown report
    QString m_autoSaveTold; // what auto-save said last
    bool m_closeAgreed = false;
    bool m_showing = false; // the form is being filled from the file
    bool m_reading = false; // every report is being read again
    std::unique_ptr<ResultSetWriter> m_resultSet;
    qint64 m_resultSetKeepFree = -1;
};
