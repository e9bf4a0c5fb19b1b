#pragma once

#include "ReportStatistics.h"

#include <QDialog>
#include <QSize>

class Canvas;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;

// The register of reports: a multi-page table of a window's reports, one line each (编号,
// 委托人, 房屋地址, 鉴定日期, 危险等级, 建筑面积), page numbers, the totals at the end.
namespace reportregister {

// Lines of the register on a page `page` units large (DpiY units an inch).
int linesPerPage(int DpiY, QSize page);
int pageCount(qsizetype lines, int perPage);
// Page n (1-based) of the register.
void drawPage(Canvas &canvas, int DpiX, int DpiY, QSize page,
              const QVector<stats::RegisterLine> &lines, int n, const QString &title);

} // namespace reportregister

// The register in a window of its own: its pages one at a time, printed or saved as a PDF.
class RegisterWindow : public QDialog
{
    Q_OBJECT

public:
    RegisterWindow(QVector<stats::RegisterLine> lines, QString title, QWidget *parent = nullptr);

    const QVector<stats::RegisterLine> &lines() const { return m_lines; }
    int currentPage() const { return m_page; }
    int pageCount() const;

    QLabel *pageImage = nullptr;
    QLabel *pageNumber = nullptr;
    QPushButton *priorButton = nullptr;
    QPushButton *nextButton = nullptr;
    QPushButton *printButton = nullptr;
    QPushButton *exportPdfButton = nullptr;
    QPushButton *closeButton = nullptr;
    QPushButton *zoomButton = nullptr; // checked: the page at its natural size
    QScrollArea *pageScroll = nullptr;
    // The printer (or PDF) whose page the register is paginated for, as it will be printed.
    QComboBox *printerChoice = nullptr;

public slots:
    void showPriorPage();
    void showNextPage();
    void printRegister();
    void exportPdf();

protected:
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showPage();
    void offerPrinters();
    bool isPdfTarget(const QString &name) const;
    void paginateFor(const QString &name);
    void showTarget(const QString &name);
    // Every page on a device: the printer or a PDF device.
    void drawPages(class PrintDevice &device, int from, int to);

    QVector<stats::RegisterLine> m_lines;
    QString m_title;
    int m_page = 1;
    int m_dpiX = 600; // the page of the chosen device, in its units
    int m_dpiY = 600;
    QSize m_area;
};
