#pragma once

#include "ReportPlace.h"
#include "ReportStatistics.h"

#include <QColor>
#include <QDialog>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class QChartView;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLayout;
class QProgressBar;
class QPushButton;
class QTableWidget;

// The statistics of the reports a report window shows (every report of its file or server
// year, or its query's): a table and a chart per grouping, for all dates or a range of them,
// exported to a workbook or a PDF, or printed. Counting runs on a thread of its own; the window
// answers meanwhile and shows how far it got.
// The colour of a grade in the charts, from calm (A) to the strongest warning (D).
QColor gradeColour(const QString &key);

class StatisticsWindow : public QDialog
{
    Q_OBJECT

public:
    StatisticsWindow(ReportPlace place, std::optional<reportquery::Criteria> query,
                     QWidget *parent = nullptr);
    ~StatisticsWindow() override;

    // The figures shown; none while they are being counted or when counting failed.
    const std::optional<stats::Figures> &figures() const { return m_figures; }
    stats::Grouping grouping() const;
    stats::Scope scope() const;

    QCheckBox *allDates = nullptr;
    QDateEdit *fromDate = nullptr;
    QDateEdit *toDate = nullptr;
    QComboBox *groupingChoice = nullptr;
    QTableWidget *figuresTable = nullptr;
    QChartView *barChart = nullptr;
    QChartView *pieChart = nullptr; // the grades only
    QLabel *totalLabel = nullptr;
    QProgressBar *progress = nullptr;
    QPushButton *exportExcelButton = nullptr;
    QPushButton *exportPdfButton = nullptr;
    QPushButton *printButton = nullptr;
    QPushButton *closeButton = nullptr;

signals:
    // New figures are shown (or counting failed, after its message).
    void figuresShown();

public slots:
    // Counts again for the dates chosen.
    void recount();
    void exportExcel();
    void exportPdf();
    void printFigures();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void buildControls();
    QLayout *buildChoices();
    QWidget *buildFigures();
    QLayout *buildCommands();
    void showFigures();
    void showTable(const QVector<stats::Group> &groups);
    void showCharts(const QVector<stats::Group> &groups);
    // Stops every count; with `wait`, until their threads have ended (else only those that did).
    void stopCounting(bool wait);
    void counted(quint64 generation, std::optional<stats::Figures> figures, const QString &error);

    ReportPlace m_place;
    std::optional<reportquery::Criteria> m_query;
    std::optional<stats::Figures> m_figures;
    // The counts begun, the current one last; a new count does not wait for the ones it stops,
    // so changing the dates never freezes the window while a large file is being read.
    struct Count
    {
        std::thread thread;
        std::shared_ptr<std::atomic_bool> cancel;
        std::shared_ptr<std::atomic_bool> done;
    };
    std::vector<Count> m_counts;
    quint64 m_generation = 0;
};
