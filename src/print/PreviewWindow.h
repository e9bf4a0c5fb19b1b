#pragma once

#include "FormPage.h"
#include "PageSettings.h"
#include "PrintReport.h"

#include <QDialog>
#include <QImage>
#include <QScrollArea>

class QLabel;
class QPushButton;
class PageSetupDialog;

// The page image of the preview (pageImage): keeps the drawn page and only copies it to the
// screen, so repainting never redraws the page.
class PreviewImage : public QWidget
{
    Q_OBJECT

public:
    explicit PreviewImage(QWidget *parent = nullptr);
    QImage &picture() { return m_picture; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QImage m_picture;
};

// The scroll area of the preview (pageScroll). Wheel steps are left to the window, which
// scrolls by where the focus lies.
class PreviewScrollArea : public QScrollArea
{
    Q_OBJECT

public:
    explicit PreviewScrollArea(QWidget *parent = nullptr);

protected:
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

signals:
    void resized();
};

// The print preview: the pages of the active report one at a time, fitted to the window's
// height or at 100 %, with paging, printing and page setup. Not modal, above the other windows.
class PreviewWindow : public QDialog
{
    Q_OBJECT

public:
    PreviewWindow(PrintReportLookup activeReport, QWidget *parent = nullptr);
    ~PreviewWindow() override;

    // The main window's preview command: the printer check, then a new preview window shown
    // maximised. Returns the window, or nullptr when there is none to show.
    static PreviewWindow *openPreview(PrintReportLookup activeReport, QWidget *parent);

    // Reads the report's page settings, prepares the printer and the page files and draws page
    // 1 fitted to the height. False, having said why, when there is nothing to show.
    bool prepare();

    void SizePreviewImage();
    void ReadScreenResolution();
    void ShowCurrentPage();

    int PreviewZoom() const { return m_zoom; }
    int ScreenDpiX() const { return m_screenDpiX; }
    int ScreenDpiY() const { return m_screenDpiY; }

    QPushButton *printAllButton = nullptr;
    QPushButton *printCurrentButton = nullptr;
    QPushButton *priorButton = nullptr;
    QPushButton *nextButton = nullptr;
    QPushButton *pageSetupButton = nullptr;
    QPushButton *closeButton = nullptr;
    // Beside the buttons while the report form runs past the paper or into the bottom margin.
    QLabel *LabFormFit = nullptr;
    PreviewScrollArea *pageScroll = nullptr;
    PreviewImage *pageImage = nullptr;

    // The report's settings its pages were made with, and the paper's size on the screen at
    // 100 % in pixels.
    const PageSettings &pageSettings() const { return m_settings; }
    QSize pageSizeOnScreen() const { return m_pageSize; }
    int currentPage() const { return m_currentPage; }
    int pageCount() const { return m_pageCount; }

public slots:
    // The report's page settings changed (page setup OK): printer, image size and page files
    // follow, and the current page is drawn again.
    void pageSettingsAccepted();

    void showPriorPage();
    void showNextPage();
    void printCurrentPage();
    void printAllPages();
    void openPageSetup();
    void closePreview();
    void toggleZoom();

protected:
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int fittedZoom() const;
    // The image at (left, top) in a scroll range of the given size.
    void placeImage(int left, int top, int rangeWidth, int rangeHeight);
    void scrollBy(int delta);
    void scrollAreaResized();
    // Says when the form runs past the paper or a text box's lines past its frame.
    void updateFormFitNote();
    QList<BoxOverflow> boxOverflows() const;

    PrintReportLookup m_activeReport;
    QWidget *m_host = nullptr; // holds the image inside the scroll area
    int m_zoom = 100;
    int m_screenDpiX = 96;
    int m_screenDpiY = 96;
    int m_fittedHeight = -1; // scroll area height the fitted zoom was taken for
    PageSettings m_settings; // the report's, as its pages were made
    int m_pageCount = 0;     // of the page files written for it
    int m_currentPage = 1;   // shown, 1-based
    QSize m_pageSize;        // of the paper on the screen at 100 %, in pixels
    bool m_created = false;
};
