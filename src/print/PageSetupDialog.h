#pragma once

#include "PageSettings.h"
#include "PrintReport.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

// The page setup dialog: a report's 22 page settings on five tabs, with a thumbnail of the
// page's shape, and how many site photos a page of the appendix holds. It edits a copy: after
// OK (exec() answers Accepted) settings() holds the new values for the caller to give the
// report; Cancel leaves nothing to undo. The photos per page are no setting of a report but of
// the program: OK writes a changed choice into config.ini (the only place it is kept), so it
// reaches the pages of every report printed from then on.
class PageSetupDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PageSetupDialog(const PageSettings &settings, QWidget *parent = nullptr);

    // The page setup of a report: the dialog on its settings; after OK the report takes the new
    // ones. Returns whether it did.
    static bool editReport(PrintReport &report, QWidget *parent);
    ~PageSetupDialog() override;

    void ShowPageSettings();
    bool TakePageSettings();
    void MatchPaperToPrinter();
    void DrawPageThumbnail();

    const PageSettings &SettingsOnOpen() const { return m_settingsOnOpen; }
    // The values as edited (all fields taken at OK).
    const PageSettings &settings() const { return m_settings; }
    // The photos per page chosen: 2 or 4.
    int photosPerPage() const;

    QTabWidget *tabs = nullptr;
    QWidget *paperTab = nullptr;
    QWidget *marginsTab = nullptr;
    QWidget *coverTab = nullptr;
    QWidget *rowsTab = nullptr;
    QWidget *columnsTab = nullptr;
    QComboBox *CBB_PageStyle = nullptr;
    QSpinBox *SPE_PageWidth = nullptr;
    QSpinBox *SPE_PageHeight = nullptr;
    QComboBox *cbbPhotosPerPage = nullptr;
    QLabel *portraitPicture = nullptr;  // portrait picture
    QLabel *landscapePicture = nullptr; // landscape picture
    QRadioButton *RB_Portrait = nullptr;
    QRadioButton *RB_Landscape = nullptr;
    QSpinBox *SPE_TopMargin = nullptr;
    QSpinBox *SPE_BottomMargin = nullptr;
    QSpinBox *SPE_LeftMargin = nullptr;
    QSpinBox *SPE_RightMargin = nullptr;
    QSpinBox *SPE_FooterMargin = nullptr;
    QSpinBox *SPE_CovOffsetRightSpace = nullptr;
    QSpinBox *SPE_CovOffsetBottomSpace = nullptr;
    QSpinBox *SPE_CovRowSpace = nullptr;
    QListWidget *CLB_CovPrintSel = nullptr;
    QSpinBox *SPE_ApprCircsRowCount = nullptr;
    QSpinBox *SPE_ShatterReason_RowLine = nullptr;
    QSpinBox *SPE_ApprConclusionRowLine = nullptr;
    QSpinBox *SPE_DisposalAdviRowLine = nullptr;
    QSpinBox *SPE_RowMaxCharCount = nullptr;
    QSpinBox *SPE_ClientWidth = nullptr;
    QSpinBox *SPE_PhoneWidth = nullptr;
    QGroupBox *GB_Preview = nullptr;
    QLabel *thumbnail = nullptr;
    QPushButton *BBT_OK = nullptr;
    QPushButton *BBT_Cancel = nullptr;
    QPushButton *BBT_Printer = nullptr;
    QPushButton *BBT_Default = nullptr;
    QPushButton *BBT_InitValue = nullptr;
    // Under the thumbnail, on whichever tab: whether the report form fits the paper, and the
    // button that makes it fit.
    QWidget *FormFitPanel = nullptr;
    QLabel *LabFormFit = nullptr;
    QPushButton *BBT_FitPaper = nullptr;

public slots:
    void acceptSettings();
    void cancelSettings();
    // Cancel, Esc and the close box: the values the dialog found come back.
    void reject() override;
    void choosePrinter();
    void takeDefaults();
    void takeInitialValues();
    void paperChosen();
    void tabChanged();
    // Sets the column widths and box heights so that the form fits the paper and margins shown.
    void fitToPaperPressed();
    // Shows whether the form fits the paper with the values in the fields now.
    void updateFormFitNote();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildPages();
    void buildPaperTab();
    void buildMarginsTab();
    void buildCoverTab();
    void buildRowsTab();
    void buildColumnsTab();
    void buildFormFitPanel();
    void buildButtons();
    void connectFields();
    void setFieldRanges();
    void orientationEntered(bool landscape);
    void sizeFieldEntered();
    // The exit checks; false when the field's value was refused and reset.
    bool pageWidthLeft();
    bool pageHeightLeft();
    bool inspectionRowsLeft();
    bool charactersPerRowLeft();
    // Page setting i (as PageSettings::intField) below its smallest value: the message, the
    // initial value, the focus back.
    bool limitCheck(QSpinBox *field, int i);
    bool exitCheck(QWidget *field);
    void restorePrinter();
    void setPageStyleText(const QString &style);
    void showOrientationPicture();
    // The thumbnail and the fit note onto the tab shown.
    void moveThumbnailToCurrentTab();
    PageSettings settingsInFields() const;
    void showPhotosPerPage(int photosPerPage);
    // Writes a changed choice of photos per page into config.ini; false, having said why, when
    // it cannot be written.
    bool keepPhotosPerPage();

    PageSettings m_settingsOnOpen;
    PageSettings m_settings;
    int m_photosPerPageOnOpen = 2;
    int m_savedWidth = 0;
    int m_savedHeight = 0;
    bool m_printerChanged = false; // the dialog gave the printer another paper
    bool m_showing = false;
};
