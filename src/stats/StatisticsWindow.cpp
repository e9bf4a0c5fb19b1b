/*
 * A dialog that counts the reports of one report place (or only those of a query) on background
 * threads and shows the figures of the chosen grouping as a table, a bar chart and, for grades, a
 * pie. The date controls and the query make up the Scope. Every change of dates calls recount,
 * which cancels earlier counts, starts a thread with its own database connection and tags it with
 * a new generation number. Progress and results come back to the GUI thread as queued calls behind
 * a QPointer, and counted() drops any whose generation is not the latest. Changing the grouping
 * only redraws the figures already kept. The export buttons stay disabled while a count runs and
 * hand the kept figures to the StatisticsExport functions; the destructor cancels every thread and
 * joins it.
 */
#include "StatisticsWindow.h"

#include "AppError.h"
#include "AreaNumber.h"
#include "Guard.h"
#include "StatisticsExport.h"
#include "WindowPlacement.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPieSeries>
#include <QPieSlice>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedBarSeries>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

namespace {

QString areaText(double area)
{
    return areanumber::fixedText(area);
}

} // namespace

// Used by both the bars and the pie, so a grade has the same colour in each. Every key that is no
// grade and not CannotGrade, NotGraded among them, is grey.
QColor gradeColour(const QString &key)
{
    // A calm green to the strongest warning red; the ungraded in greys.
    if (key == QStringLiteral("A级")) return {0x4c, 0x9a, 0x5a};
    if (key == QStringLiteral("B级")) return {0xd8, 0xb4, 0x2a};
    if (key == QStringLiteral("C级")) return {0xe8, 0x7a, 0x1e};
    if (key == QStringLiteral("D级")) return {0xc6, 0x10, 0x10};
    if (key == stats::CannotGrade) return {0x6d, 0x5a, 0x8a};
    return {0xa0, 0xa0, 0xa0};
}

namespace {

// The groups the window shows: the first ones and one for the rest.
constexpr int TableGroups = 50;
// firstGroups counts the rest line within its limit, so the table shows at most 49 groups plus one
// for the rest, and the chart 19 plus one.
constexpr int ChartGroups = 20;

} // namespace

// The window deletes itself on close, which runs the destructor that joins the counting threads.
// The controls must exist before recount(), which uses the progress bar, the buttons and the date
// fields; counting starts as soon as the window is made.
StatisticsWindow::StatisticsWindow(ReportPlace place, std::optional<reportquery::Criteria> query,
                                   QWidget *parent)
    : QDialog(parent), m_place(std::move(place)), m_query(std::move(query))
{
    setObjectName(QStringLiteral("StatisticsWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("统计分析 - %1%2")
                       .arg(m_place.name(), m_query ? QStringLiteral("（查询结果）") : QString()));
    buildControls();
    windowplacement::restore(this, QStringLiteral("StatisticsWindow"), QSize(1000, 680));
    recount();
}

// The placement is kept on every hide, closing included.
void StatisticsWindow::hideEvent(QHideEvent *event)
{
    windowplacement::keep(this, QStringLiteral("StatisticsWindow"));
    QDialog::hideEvent(event);
}

// Cancels every count and waits for each thread, so no std::thread is destroyed while still
// joinable.
StatisticsWindow::~StatisticsWindow()
{
    stopCounting(true);
}

// "All dates" starts checked, with both date fields disabled until it is unchecked. Their first
// range is the current calendar year, which counted() replaces with the reports' own span. The
// combo's items follow the Grouping order, so an item's index is its Grouping.
QLayout *StatisticsWindow::buildChoices()
{
    allDates = new QCheckBox(QStringLiteral("全部日期(&A)"), this);
    allDates->setObjectName(QStringLiteral("allDates"));
    allDates->setChecked(true);
    fromDate = new QDateEdit(this);
    fromDate->setObjectName(QStringLiteral("fromDate"));
    toDate = new QDateEdit(this);
    toDate->setObjectName(QStringLiteral("toDate"));
    const QDate today = QDate::currentDate();
    // These dates are set before buildControls connects dateChanged, so they start no count.
    fromDate->setDate(QDate(today.year(), 1, 1));
    toDate->setDate(QDate(today.year(), 12, 31));
    for (QDateEdit *edit : {fromDate, toDate}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setEnabled(false);
    }
    groupingChoice = new QComboBox(this);
    groupingChoice->setObjectName(QStringLiteral("groupingChoice"));
    for (int g = 0; g < stats::GroupingCount; ++g)
        groupingChoice->addItem(stats::groupingLabel(stats::Grouping(g)));

    auto *row = new QHBoxLayout;
    row->addWidget(allDates);
    row->addSpacing(12);
    const auto labelled = [&](const QString &text, QWidget *field) {
        auto *label = new QLabel(text, this);
        label->setBuddy(field);
        row->addWidget(label);
        row->addWidget(field);
    };
    labelled(QStringLiteral("从(&F)"), fromDate);
    labelled(QStringLiteral("到(&T)"), toDate);
    row->addSpacing(24);
    labelled(QStringLiteral("分组(&G)"), groupingChoice);
    row->addStretch();
    return row;
}

// The table is read-only and selects whole rows. Each chart view gets a new, empty QChart that
// showCharts fills. When the window grows, the extra width goes to the charts.
QWidget *StatisticsWindow::buildFigures()
{
    figuresTable = new QTableWidget(0, 4, this);
    figuresTable->setObjectName(QStringLiteral("figuresTable"));
    figuresTable->setHorizontalHeaderLabels({QStringLiteral("分组"), QStringLiteral("份数"),
                                             QStringLiteral("占份数"),
                                             QStringLiteral("建筑面积（平方米）")});
    figuresTable->verticalHeader()->hide();
    figuresTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    figuresTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    figuresTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < 4; ++c)
        figuresTable->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);

    barChart = new QChartView(new QChart, this);
    barChart->setObjectName(QStringLiteral("barChart"));
    barChart->setRenderHint(QPainter::Antialiasing);
    pieChart = new QChartView(new QChart, this);
    pieChart->setObjectName(QStringLiteral("pieChart"));
    pieChart->setRenderHint(QPainter::Antialiasing);
    auto *charts = new QSplitter(Qt::Vertical, this);
    charts->addWidget(barChart);
    charts->addWidget(pieChart);
    auto *split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(figuresTable);
    split->addWidget(charts);
    split->setStretchFactor(1, 1);
    split->setSizes({380, 620});
    return split;
}

QLayout *StatisticsWindow::buildCommands()
{
    totalLabel = new QLabel(this);
    totalLabel->setObjectName(QStringLiteral("totalLabel"));
    progress = new QProgressBar(this);
    progress->setObjectName(QStringLiteral("progress"));
    // 0 to 1000, matching the thousandths that stats::count reports.
    progress->setRange(0, 1000);
    progress->setFormat(QStringLiteral("正在统计 %p%"));
    progress->hide();
    const auto button = [this](const QString &text, const char *name) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    exportExcelButton = button(QStringLiteral("导出Excel(&E)..."), "exportExcelButton");
    exportPdfButton = button(QStringLiteral("导出PDF(&D)..."), "exportPdfButton");
    printButton = button(QStringLiteral("打印(&P)..."), "printButton");
    closeButton = button(QStringLiteral("关闭(&C)"), "closeButton");
    auto *row = new QHBoxLayout;
    row->addWidget(totalLabel, 1);
    row->addWidget(progress);
    for (QPushButton *b : {exportExcelButton, exportPdfButton, printButton, closeButton})
        row->addWidget(b);
    return row;
}

void StatisticsWindow::buildControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buildChoices());
    layout->addWidget(buildFigures(), 1);
    layout->addLayout(buildCommands());

    // Toggling "all dates" enables the date fields and counts again. A change of grouping only
    // redraws the kept figures and starts no count.
    connect(allDates, &QCheckBox::toggled, this, [this](bool all) {
        fromDate->setEnabled(!all);
        toDate->setEnabled(!all);
        recount();
    });
    connect(fromDate, &QDateEdit::dateChanged, this, &StatisticsWindow::recount);
    connect(toDate, &QDateEdit::dateChanged, this, &StatisticsWindow::recount);
    connect(groupingChoice, &QComboBox::currentIndexChanged, this, &StatisticsWindow::showFigures);
    connect(exportExcelButton, &QPushButton::clicked, this, &StatisticsWindow::exportExcel);
    connect(exportPdfButton, &QPushButton::clicked, this, &StatisticsWindow::exportPdf);
    connect(printButton, &QPushButton::clicked, this, &StatisticsWindow::printFigures);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
}

stats::Grouping StatisticsWindow::grouping() const
{
    // An index of -1, or one out of range, is clamped to a valid Grouping.
    return stats::Grouping(qBound(0, groupingChoice->currentIndex(), stats::GroupingCount - 1));
}

stats::Scope StatisticsWindow::scope() const
{
    // The query is copied in. Both dates are set only while "all dates" is unchecked, so a scope
    // has either both ends or neither.
    stats::Scope s;
    s.query = m_query;
    if (!allDates->isChecked()) {
        s.from = fromDate->date();
        s.to = toDate->date();
    }
    return s;
}

void StatisticsWindow::stopCounting(bool wait)
{
    // Every count is told to stop before any is joined.
    for (Count &c : m_counts)
        c.cancel->store(true);
    for (auto it = m_counts.begin(); it != m_counts.end();) {
        // With `wait`, every thread is joined. Otherwise only those whose done flag is set are
        // joined, which waits only for their last steps; the rest stay listed for a later call.
        if (wait || it->done->load()) {
            it->thread.join();
            it = m_counts.erase(it);
        } else {
            ++it;
        }
    }
}

void StatisticsWindow::recount()
{
    // Earlier counts are cancelled without waiting. The figures are reset, so the export slots do
    // nothing until the new count arrives.
    stopCounting(false);
    m_figures.reset();
    // The generation travels with this count's result, so counted() can tell whether it is the
    // latest.
    const quint64 generation = ++m_generation;
    auto cancel = std::make_shared<std::atomic_bool>(false);
    auto done = std::make_shared<std::atomic_bool>(false);
    progress->setValue(0);
    progress->show();
    totalLabel->setText(QStringLiteral("正在统计…"));
    for (QPushButton *b : {exportExcelButton, exportPdfButton, printButton})
        b->setEnabled(false);
    QPointer<StatisticsWindow> self(this);
    // Runs `work` later on the window's thread. The QPointer is checked again then, because the
    // window may have been closed in between.
    const auto post = [self](const std::function<void()> &work) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, work] {
                if (self) work();
            },
            Qt::QueuedConnection);
    };
    // Its own connection, made on its thread: the window's stays free for the user's work.
    std::thread thread([place = m_place, scope = scope(), cancel, done, generation, post, self]() {
        // Declared first, so it is destroyed last: `done` is set only after the final post.
        struct Ended // whichever way the count ends
        {
            std::atomic_bool &done;
            ~Ended() { done.store(true); }
        } ended{*done};
        std::optional<stats::Figures> figures;
        QString error;
        try {
            const sql::Connection connection = place.connect(QStringLiteral("statistics"));
            figures = stats::count(
                connection.database(), scope,
                [&](int permille) {
                    // Each progress report becomes a queued call that moves the bar.
                    post([self, permille] { self->progress->setValue(permille); });
                },
                cancel.get());
        } catch (const std::exception &e) {
            // On failure the error text is kept and the figures stay empty.
            error = failureText(e);
        }
        // A cancelled count posts nothing. stats::count returns nullopt when cancelled, which
        // counted() would otherwise take for a failure.
        if (cancel->load()) return;
        post([self, generation, figures, error] { self->counted(generation, figures, error); });
    });
    // The thread is kept with its flags so stopCounting can cancel and join it.
    m_counts.push_back({std::move(thread), cancel, done});
}

void StatisticsWindow::counted(quint64 generation, std::optional<stats::Figures> figures,
                               const QString &error)
{
    if (generation != m_generation) return; // a newer count is under way
    progress->hide();
    // A failure is raised as an AppError inside guarded, so it is shown like any other error. The
    // export buttons stay disabled, and figuresShown is still emitted so that listeners learn the
    // count has ended.
    if (!error.isEmpty() || !figures) {
        totalLabel->setText(QStringLiteral("统计失败。"));
        guarded([&] { throw AppError(QStringLiteral("统计鉴定报告错误!\n") + error); });
        emit figuresShown();
        return;
    }
    m_figures = std::move(figures);
    // Until the user picks dates, the range offered is the one the reports span.
    if (allDates->isChecked() && m_figures->firstDate.isValid()) {
        // Without these blockers, setting the dates would call recount again, and every count
        // would start another.
        const QSignalBlocker blockFrom(fromDate);
        const QSignalBlocker blockTo(toDate);
        fromDate->setDate(m_figures->firstDate);
        toDate->setDate(m_figures->lastDate);
    }
    for (QPushButton *b : {exportExcelButton, exportPdfButton, printButton})
        b->setEnabled(true);
    showFigures();
}

void StatisticsWindow::showFigures()
{
    if (!m_figures) return;
    // Nothing is shown before a count has finished.
    const QVector<stats::Group> &groups = m_figures->by(grouping());
    showTable(groups);
    showCharts(groups);
    totalLabel->setText(QStringLiteral("共 %1 份鉴定报告，建筑面积合计 %2 平方米")
                            .arg(m_figures->reports)
                            .arg(areaText(m_figures->area)));
    emit figuresShown();
}

void StatisticsWindow::showTable(const QVector<stats::Group> &groups)
{
    // The table is rebuilt from empty each time it is shown.
    figuresTable->setRowCount(0);
    const qint64 all = m_figures->reports;
    const auto addRow = [&](const QString &key, qint64 reports, double area) {
        const int r = figuresTable->rowCount();
        figuresTable->insertRow(r);
        // The same form as on paper: 3 of 8 reports gives "37.5%", and "-" when nothing was
        // counted.
        const QString share =
            all > 0
                ? QString::number(100.0 * double(reports) / double(all), 'f', 1) + QLatin1Char('%')
                : QStringLiteral("-");
        const QStringList cells = {key, QString::number(reports), share, areaText(area)};
        for (int c = 0; c < 4; ++c) {
            auto *item = new QTableWidgetItem(cells.at(c));
            if (c > 0) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            figuresTable->setItem(r, c, item);
        }
    };
    // Thousands of groups (one an appraiser) would make the table slow and large: the first
    // ones and one line for the rest, as on paper; the workbook keeps every group.
    for (const stats::Group &g : stats::firstGroups(groups, TableGroups))
        addRow(g.key, g.reports, g.area);
    // The total line is added after the groups; it is not one of the lines firstGroups returns.
    addRow(QStringLiteral("合计"), all, m_figures->area);
}

namespace {

// The bars of the groups: the grades each in a colour of their own, from calm to alarming (a
// stacked series of one set a grade puts each colour on its own bar).
QAbstractBarSeries *barSeries(const QVector<stats::Group> &groups, bool grades)
{
    // With n grades there are n sets of n values each, where set i holds its count only at
    // category i. Grades A and B with 5 and 2 reports give set A = {5, 0} and set B = {0, 2}, each
    // in its own colour. The chart takes the series when the caller adds it.
    QAbstractBarSeries *series = nullptr;
    if (grades) {
        auto *stacked = new QStackedBarSeries;
        for (int i = 0; i < groups.size(); ++i) {
            auto *set = new QBarSet(groups.at(i).key);
            for (int j = 0; j < groups.size(); ++j)
                *set << (i == j ? double(groups.at(j).reports) : 0.0);
            set->setColor(gradeColour(groups.at(i).key));
            set->setBorderColor(gradeColour(groups.at(i).key).darker(130));
            set->setLabelColor(Qt::black);
            stacked->append(set);
        }
        series = stacked;
        // Inside the top of its bar, because the grade's colour fills the bar.
        series->setLabelsPosition(QAbstractBarSeries::LabelsInsideEnd);
    } else {
        auto *bars = new QBarSet(QStringLiteral("份数"));
        bars->setLabelColor(Qt::black); // above the bar, on the chart's white
        for (const stats::Group &g : groups)
            *bars << double(g.reports);
        series = new QBarSeries;
        series->append(bars);
        series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    }
    series->setLabelsVisible(true);
    series->setLabelsFormat(QStringLiteral("@value"));
    return series;
}

// The grades' shares as a pie.
void fillPie(QChart *pie, const QVector<stats::Group> &groups)
{
    // Groups with no reports are skipped, so no empty slice or bare label appears. Each slice is
    // labelled with its key and count, as "A级 5份".
    auto *slices = new QPieSeries;
    // Room around the pie for the names of small slices.
    slices->setPieSize(0.55);
    for (const stats::Group &g : groups) {
        if (g.reports == 0) continue;
        QPieSlice *slice =
            slices->append(QStringLiteral("%1 %2份").arg(g.key).arg(g.reports), double(g.reports));
        slice->setColor(gradeColour(g.key));
        slice->setBorderColor(Qt::white);
        slice->setLabelVisible(true);
        slice->setLabelArmLengthFactor(0.12);
    }
    pie->addSeries(slices);
    pie->legend()->hide();
    pie->setTitle(QStringLiteral("危险等级构成"));
}

} // namespace

void StatisticsWindow::showCharts(const QVector<stats::Group> &all)
{
    // The charts use the same trimmed groups as the table, but cut to ChartGroups.
    const QString title = stats::groupingLabel(grouping());
    const bool grades = grouping() == stats::Grouping::Grade;
    const QVector<stats::Group> groups = stats::firstGroups(all, ChartGroups);
    QStringList categories;
    qint64 most = 0;
    for (const stats::Group &g : groups) {
        categories << g.key;
        most = qMax(most, g.reports);
    }
    QAbstractBarSeries *series = barSeries(groups, grades);
    QChart *chart = barChart->chart();
    // The old series are dropped before the new one is added, and the old axes are deleted, so
    // every redraw starts with exactly one series and two axes.
    chart->removeAllSeries();
    for (QAbstractAxis *axis : chart->axes()) {
        chart->removeAxis(axis); // hands the axis back to us
        delete axis;
    }
    chart->addSeries(series);
    auto *x = new QBarCategoryAxis;
    x->append(categories);
    // Names wider than their bar's room are set aslant rather than cut.
    const QFontMetrics names(x->labelsFont());
    int widest = 0;
    for (const QString &c : categories)
        widest = qMax(widest, names.horizontalAdvance(c));
    const QRectF plot = chart->plotArea();
    // Before the chart has been laid out its plot area can be empty; then the view's width less
    // 160 is used instead.
    const double plotWidth = plot.width() > 50 ? plot.width() : barChart->width() - 160;
    // Each category's share of the plot width, in pixels: 600 px over 12 categories gives 50, so
    // names wider than 27.5 px are turned aslant.
    const double room = plotWidth / double(qMax<qsizetype>(1, categories.size()));
    // The axis keeps some of a bar's room for itself: a name over about half of it is cut.
    x->setLabelsAngle(widest > room * 0.55 ? -45 : 0);
    x->setTruncateLabels(false);
    auto *y = new QValueAxis;
    // 15% headroom over the largest count leaves room for the labels above the bars, and at least
    // 1 keeps an all-zero chart from having an empty range. A largest count of 20 gives 23, which
    // nice numbers then round.
    y->setRange(0, double(qMax<qint64>(1, most)) * 1.15);
    y->applyNiceNumbers();
    y->setLabelFormat(QStringLiteral("%d")); // the counts: the chart's title names them
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    chart->legend()->hide();
    chart->setTitle(QStringLiteral("按%1统计的鉴定报告份数").arg(title));

    QChart *pie = pieChart->chart();
    // The pie is cleared each time and shown only for the grade grouping.
    pie->removeAllSeries();
    pieChart->setVisible(grades);
    if (grades) fillPie(pie, groups);
}

void StatisticsWindow::exportExcel()
{
    // Figures exist only for the current scope: any change of dates resets them in recount, so the
    // scope read here matches what was counted.
    if (m_figures) exportStatisticsWorkbook(this, *m_figures, scope());
}

void StatisticsWindow::exportPdf()
{
    // The window's title doubles as the document's title.
    if (m_figures) exportStatisticsPdf(*m_figures, scope(), windowTitle());
}

void StatisticsWindow::printFigures()
{
    // Does nothing while a count runs or after one has failed.
    if (m_figures) printStatistics(*m_figures, scope(), windowTitle());
}
