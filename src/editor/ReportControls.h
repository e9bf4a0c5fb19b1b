#pragma once

class QComboBox;
class QLabel;
class QDateTimeEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QTabBar;
class QTabWidget;
class QTableWidget;
class QTimer;
class ReportListView;
class Grading2016Panel;
class QTreeWidget;
class QWidget;
class QToolButton;
class QButtonGroup;
class QProgressBar;
class PhotoPage;

// Every control of the report window, filled when its pages are built. The members carry the
// controls' object names, so code and tests say the same thing.
struct ReportControls
{
    // Left panel: report list and query page.
    QWidget *LeftPanel = nullptr;
    QTabWidget *leftPages = nullptr;
    ReportListView *reportListView = nullptr;
    QButtonGroup *queryItem = nullptr;
    QDateTimeEdit *queryFrom = nullptr;
    QDateTimeEdit *queryTo = nullptr;
    QComboBox *queryText = nullptr;
    QPushButton *queryButton = nullptr;
    QPushButton *btnShowAll = nullptr; // back to every report of the database
    QProgressBar *busyIndicator = nullptr;
    QPlainTextEdit *queryResult = nullptr;

    // Notebook and tab set.
    QSplitter *splitter = nullptr;
    QStackedWidget *pageStack = nullptr;
    QTabBar *pageTabs = nullptr;
    QLabel *NotOpen = nullptr; // why there is no report to show

    // Page 0: intake.
    QScrollArea *intakeScroll = nullptr;
    QLineEdit *labedtClient1 = nullptr;
    QDateTimeEdit *dtpickTrustDate1 = nullptr;
    QLineEdit *labedtLinkMan = nullptr;
    QLineEdit *labedtLinkPhone1 = nullptr;
    QLineEdit *labedtAddress1 = nullptr;
    QLineEdit *labedtPropertyRightMan1 = nullptr;
    QLineEdit *labedtPropertyRightCertificate1 = nullptr;
    QLineEdit *labedtApprPurpose1 = nullptr;

    // Page 1: the grading method, and the calculation table of the method chosen.
    QComboBox *cbbGradingMethod = nullptr;
    QStackedWidget *gradingStack = nullptr; // the 1999 table, the 2016 panel
    Grading2016Panel *grading2016 = nullptr;
    QTableWidget *calcGrid = nullptr;
    QTreeWidget *clauseChooser = nullptr;
    QPlainTextEdit *gradeResult = nullptr;
    QToolButton *btnDangerGradeAdd = nullptr;
    QToolButton *btnDangerGradeInsert = nullptr;
    QToolButton *btnDangerGradeDel = nullptr;
    QToolButton *btnRecordCalcu = nullptr;

    // Page 2: report.
    QScrollArea *reportScroll = nullptr;
    QWidget *reportPanel = nullptr;
    QLineEdit *labedtFileNo = nullptr;
    QLineEdit *labedtClient2 = nullptr;
    QLineEdit *labedtTrustDate2 = nullptr;
    QLineEdit *labedtAddress2 = nullptr;
    QLineEdit *labedtLinkPhone2 = nullptr;
    QLineEdit *labedtPropertyRightMan2 = nullptr;
    QLineEdit *labedtPropertyRightCertificate2 = nullptr;
    QComboBox *cbbBldgPurpose = nullptr;
    QLineEdit *labedtBuildYear = nullptr;
    QComboBox *cbbStrucStyle = nullptr;
    QLineEdit *labedtLayers = nullptr;
    QComboBox *cbbPlaneShape = nullptr;
    QComboBox *cbbPropertyRightAttr = nullptr;
    QLineEdit *labedtBuildAreaHowff = nullptr;
    QLineEdit *labedtBuildAreaTrade = nullptr;
    QLineEdit *labedtBuildAreaGarage = nullptr;
    QLineEdit *labedtBuildAreaFactory = nullptr;
    QLineEdit *labedtBuildAreaOther = nullptr;
    QLineEdit *labedtSum = nullptr;
    QLineEdit *labedtMemory = nullptr;
    QLineEdit *labedtApprPurpose2 = nullptr;
    QPlainTextEdit *memApprCircs = nullptr;
    QPlainTextEdit *memShatterReason = nullptr;
    QPlainTextEdit *memApprConclusion = nullptr;
    QPlainTextEdit *memDisposalAdvi = nullptr;
    QLineEdit *labedtAppraiser1 = nullptr;
    QLineEdit *labedtApprUnit = nullptr;
    QLineEdit *labedtAppraiser = nullptr;
    QLineEdit *labedtAssessor = nullptr;
    QLineEdit *labedtAuthorizedMan = nullptr;
    QDateTimeEdit *dtpickApprDate = nullptr;

    // Page 3: the site photos (made by the window, which reads them).
    PhotoPage *photoPage = nullptr;

    QTimer *timerAutoSave = nullptr;
};

// Builds the report window's pages inside `window` and fills `c`.
void buildReportPages(QWidget *window, ReportControls &c);
