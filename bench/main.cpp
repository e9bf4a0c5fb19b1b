// lumarel_bench: times the program's own code paths on report databases of 1,000, 10,000,
// 100,000 and 1,000,000 reports, side by side with the limits of the same machine measured in
// the same run, prints one table and exits non-zero when a goal is missed.
//
//   lumarel_bench [--quick] [--sizes 1000,10000,100000,1000000] [--generate]
//                 [--only server|foreign|photos]
//
// --generate only makes the report databases missing from the cache folder; --profile OP
// (open, next, goto, preview, query, statistics, saveas) repeats one operation after opening, for
// perf or callgrind; --profile server-import only imports (and copies raw) with --only server.
// --quick leaves out the 100,000- and 1,000,000-report files (whose first generation takes
// minutes); the goals against a limit are stated for 100,000 reports and more, so only a full
// run checks all of them. The million-report file (9 GB, made from copies of the
// 10,000-report file) is left out, and the table says so, where the cache's disk has not
// 20 GB to spare beside it.
// The server rows (at every size) need a database server: the socket folder of a
// private cluster in LUMAREL_BENCH_PGHOST (scripts/bench.sh starts one); without it they are
// left out, and the table says why. --only server runs them alone.
#include "AppError.h"
#include "AppState.h"
#include "BatchExport.h"
#include "CalcTableEditor.h"
#include "CalcuPlaces.h"
#include "Commands.h"
#include "DangerGrade.h"
#include "Dataset.h"
#include "DrawPage.h"
#include "DrawSetup.h"
#include "Fonts.h"
#include "Gbk.h"
#include "Generate.h"
#include "Grading2016Panel.h"
#include "Limits.h"
#include "MainWindow.h"
#include "PageSettings.h"
#include "PainterCanvas.h"
#include "PhotoBench.h"
#include "PhotoPage.h"
#include "Print.h"
#include "ReportControls.h"
#include "ReportDatabase.h"
#include "ReportFile.h"
#include "ReportGrading.h"
#include "ReportListModel.h"
#include "ReportStatistics.h"
#include "ReportWindow.h"
#include "Responsive.h"
#include "SamplePhotos.h"
#include "ScriptedPrompter.h"
#include "ServerDatabase.h"
#include "StartUp.h"
#include "StatisticsWindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QStorageInfo>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <random>
#include <utility>

#include <sys/resource.h>

using namespace bench;

namespace {

double median(QVector<double> v)
{
    if (v.isEmpty()) return NAN;
    std::sort(v.begin(), v.end());
    const int n = int(v.size());
    return n % 2 ? v.at(n / 2) : (v.at(n / 2 - 1) + v.at(n / 2)) / 2;
}

double longest(const QVector<double> &v)
{
    return v.isEmpty() ? NAN : *std::max_element(v.begin(), v.end());
}

double timeMs(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

double medianOf(int reps, const std::function<double()> &sample)
{
    QVector<double> v;
    for (int i = 0; i < reps; ++i)
        v << sample();
    return median(v);
}

// With LUMAREL_BENCH_FREEZES, the events the windows' thread took over 20 ms to handle while a
// freeze meter runs, told with its freezes: what held the thread (an event within another
// counts in both).
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!watching || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        const int type = event->type();
        QByteArray what =
            QByteArray(receiver->metaObject()->className()) + ' ' + receiver->objectName().toUtf8();
        if (const auto *timer = qobject_cast<QTimer *>(receiver)) // whose, and how often
            what += QByteArray(" of ") +
                    (timer->parent() ? timer->parent()->metaObject()->className() : "nothing") +
                    ' ' + QByteArray::number(timer->interval()) + " ms";
        const qint64 from = clock->nsecsElapsed();
        ++depth;
        const bool done = QApplication::notify(receiver, event);
        --depth;
        const qint64 took = clock->nsecsElapsed() - from;
        if (took > 20000000)
            slow << QString::asprintf("      event %d to %s at depth %d: %.0f ms from %.0f ms\n",
                                      type, what.constData(), depth, took / 1e6, from / 1e6);
        return done;
    }
    static inline bool watching = false;
    static inline const QElapsedTimer *clock = nullptr;
    static inline int depth = 0;
    static inline QStringList slow;
};

// How long the event loop went without a turn while an operation ran: the longest gap between
// the ticks of a 5 ms timer, which only runs when the operation lets the windows paint.
class FreezeMeter : public QObject
{
public:
    FreezeMeter()
    {
        m_timer.setInterval(5);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_worst = 0;
        rusage usage = {};
        ::getrusage(RUSAGE_THREAD, &usage);
        m_faults = usage.ru_majflt;
        std::tie(m_running, m_waiting) = schedTimes();
        m_timer.start();
        TimedApplication::clock = &m_clock;
        TimedApplication::watching = qEnvironmentVariableIsSet("LUMAREL_BENCH_FREEZES");
    }
    double stop()
    {
        tick();
        m_timer.stop();
        TimedApplication::watching = false;
        m_told << std::exchange(TimedApplication::slow, {});
        for (const QString &line : std::exchange(m_told, {}))
            std::fputs(qPrintable(line), stderr);
        return m_worst / 1e6;
    }

private:
    // This thread's time on a processor and waiting for one, in ns (the scheduler's own count).
    static std::pair<qint64, qint64> schedTimes()
    {
        QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
        if (!stat.open(QIODevice::ReadOnly)) return {0, 0};
        const QList<QByteArray> fields = stat.readAll().split(' ');
        if (fields.size() < 2) return {0, 0};
        return {fields.at(0).toLongLong(), fields.at(1).toLongLong()};
    }
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        // With the pages this thread had to wait for from the disk meanwhile (code or data
        // pushed out of memory by a large copy), and how much of the time it worked or waited
        // for a processor (the rest it slept: for the disk, a lock, memory).
        rusage usage = {};
        ::getrusage(RUSAGE_THREAD, &usage);
        const auto [running, waiting] = schedTimes();
        // Told when the measuring stops: writing to a log on a busy disk can itself freeze.
        if (qEnvironmentVariableIsSet("LUMAREL_BENCH_FREEZES") && now - m_last > 30000000)
            m_told << QString::asprintf(
                "    freeze of %.0f ms from %.0f ms, %ld pages read, %.0f ms working, %.0f ms "
                "waiting for a processor\n",
                (now - m_last) / 1e6, m_last / 1e6, usage.ru_majflt - m_faults,
                (running - m_running) / 1e6, (waiting - m_waiting) / 1e6);
        m_faults = usage.ru_majflt;
        m_running = running;
        m_waiting = waiting;
        m_worst = std::max(m_worst, now - m_last);
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worst = 0;
    long m_faults = 0;
    qint64 m_running = 0;
    qint64 m_waiting = 0;
    QStringList m_told;
};

struct Result
{
    QString operation;
    int size = 0;
    double median = NAN; // ms, or MB for memory, or a plain ratio
    double limit = NAN;
    enum Goal
    {
        None,
        RatioAtMost,
        AtMost
    } goal = None;
    double bound = 0;
    QString unit = QStringLiteral("ms");

    double ratio() const { return limit > 0 ? median / limit : NAN; }
    bool hasGoal() const { return goal != None; }
    bool ok() const
    {
        if (goal == RatioAtMost) return ratio() <= bound;
        if (goal == AtMost) return median <= bound;
        return true;
    }
    QString goalText() const
    {
        if (goal == RatioAtMost) return QStringLiteral("ratio <= %1").arg(bound);
        if (goal == AtMost) return QStringLiteral("<= %1 %2").arg(bound).arg(unit);
        return QStringLiteral("-");
    }
};

QString number(double v, const QString &unit = QString())
{
    if (std::isnan(v)) return QStringLiteral("-");
    const int decimals = v < 10 ? 2 : v < 100 ? 1 : 0;
    return QString::number(v, 'f', decimals) +
           (unit.isEmpty() ? QString() : QLatin1Char(' ') + unit);
}

// The program's own set-up, as main() does it.
void setUpLikeTheProgram()
{
    startup::PrepareApplication();
}

void waitExposed(QWidget &w)
{
    w.show();
    QElapsedTimer timer;
    timer.start();
    while ((!w.windowHandle() || !w.windowHandle()->isExposed()) && timer.elapsed() < 5000)
        QApplication::processEvents();
    QApplication::processEvents();
}

// Does what an operation left to the event loop, as its next turn would: the posted events,
// among them the windows' update requests, painted on the raster backing store of the
// platform the benchmark runs on. A move is timed with this, so the rows it repaints count.
void paintPending()
{
    QApplication::sendPostedEvents();
}

void closeChild(ReportWindow *child)
{
    child->parentWidget()->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// A program folder of its own for each main window: one that remembers the database opened
// last would open it again at start-up.
QString appDirIn(const QString &work)
{
    static int made = 0;
    const QString dir = work + QStringLiteral("/app%1").arg(++made);
    QDir().mkpath(dir);
    return dir;
}

// A config.ini of 43 MB (a runaway or hostile file) read as start-up reads it: the options and
// the page defaults, each through a reader of its own. The limit is reading and decoding the
// file once.
Result configIni(const QString &work)
{
    const QString dir = appDirIn(work);
    const QString path = dir + QStringLiteral("/config.ini");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write config.ini");
        QByteArray chunk;
        for (int i = 0; i < 1000; ++i)
            chunk += "[Section" + QByteArray::number(i) + "]\r\nKey=" + QByteArray(20, 'v') +
                     "\r\n备注=房屋安全鉴定\r\n";
        while (f.size() < 43 * 1024 * 1024)
            f.write(chunk);
        f.write("[Commond]\r\nAutoSaveTime=7\r\n[PageSetup]\r\nTopMargin=20\r\n");
    }
    appState().appDir = dir;
    Result r;
    r.operation = QStringLiteral("start-up reads a 43 MB config.ini");
    PageSettings loaded;
    r.median = medianOf(3, [&] {
        return timeMs([&] {
            startup::ReadOptions();
            loaded = LoadPageDefaults();
        });
    });
    if (appState().options.autoSaveTime != 7 || loaded.TopMargin != 20)
        throw std::runtime_error("the keys at the end of config.ini were not read");
    r.limit = medianOf(3, [&] {
        return timeMs([&] {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly)) gbk::decode(f.readAll());
        });
    });
    r.goal = Result::RatioAtMost;
    r.bound = 10;
    std::fprintf(stderr, "  %-36s %10s  limit %s\n", qPrintable(r.operation),
                 qPrintable(number(r.median, r.unit)), qPrintable(number(r.limit, r.unit)));
    QFile::remove(path);
    return r;
}

// Child process modes ---------------------------------------------------------------------

// Starts like the program, without a database, and says "shown" once the window is on screen.
int startupMode(const QString &appDir, bool bare)
{
    if (bare) {
        QWidget w;
        w.resize(800, 600);
        waitExposed(w);
    } else {
        setUpLikeTheProgram();
        ScriptedPrompter prompter;
        MainWindow form(appDir);
        waitExposed(form);
    }
    std::printf("shown\n");
    std::fflush(stdout);
    return 0;
}

// The peak resident memory of this process image (getrusage's figure would also count the
// benchmark process this one was forked from).
long peakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// The resident memory of this process that is its own (RssAnon: not file pages), in KB.
long privateKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("RssAnon:")) return line.mid(8).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Opens the file as a user would and works with it; prints the peak resident memory in KB
// (and on stderr after each step).
int memoryMode(const QString &path, const QString &appDir)
{
    const auto step = [](const char *what) {
        std::fprintf(stderr, "    peak after %s: %ld KB\n", what, peakKb());
    };
    setUpLikeTheProgram();
    ScriptedPrompter prompter;
    MainWindow form(appDir);
    waitExposed(form);
    step("start-up");
    ReportWindow *child = form.OpenDatabaseWindow(path);
    QApplication::processEvents();
    CalcuPlaces::waitForAllBuilds();
    step("opening");
    const int count = child->ReportQuery().recordCount();
    std::mt19937 random(11);
    for (int i = 0; i < 100; ++i) {
        child->GoToReport(int(random() % unsigned(count)));
        QApplication::processEvents();
    }
    step("100 reports shown");
    child->runQuery(QDate(GeneratedYear, 3, 1), QDate(GeneratedYear, 4, 7), 0, QString());
    child->waitForResultSet();
    QApplication::processEvents();
    step("a query");
    child->showAllReports();
    QApplication::processEvents();
    step("every report again");
    std::printf("%ld\n", peakKb());
    std::fflush(stdout);
    child->setModified(false);
    return 0;
}

// The statistics window on the file, grouped by 鉴定人, until its figures are shown and
// painted; prints the milliseconds, the peak resident memory in KB and the number of groups.
int statisticsMode(const QString &path)
{
    setUpLikeTheProgram();
    ScriptedPrompter prompter;
    QElapsedTimer timer;
    timer.start();
    StatisticsWindow window(ReportPlace::file(path), std::nullopt);
    window.groupingChoice->setCurrentIndex(int(stats::Grouping::Appraiser));
    bool shown = false;
    QObject::connect(&window, &StatisticsWindow::figuresShown, [&] { shown = true; });
    window.show();
    // The private memory, sampled: the file's pages mapped for reading count in the resident
    // set (VmHWM) but are the page cache's, shared and given back under pressure.
    long peakPrivate = 0;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout,
                     [&] { peakPrivate = std::max(peakPrivate, privateKb()); });
    sample.start(5);
    while (!shown)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    paintPending();
    const double ms = timer.nsecsElapsed() / 1e6;
    peakPrivate = std::max(peakPrivate, privateKb());
    std::fprintf(stderr,
                 "    statistics window: VmHWM %ld KB (with the mapped file), private %ld KB\n",
                 peakKb(), peakPrivate);
    const qsizetype groups =
        window.figures() ? window.figures()->by(stats::Grouping::Appraiser).size() : -1;
    std::printf("%.1f %ld %lld\n", ms, peakPrivate, qlonglong(groups));
    std::fflush(stdout);
    return 0;
}

// The scope of --dump-statistics: "-" for every report, else "FROM,TO" (days, either may be
// empty) and optionally ",ITEM,TEXT" for the window's query of that year (item 0 文号 … 3 委托人).
stats::Scope dumpScope(const QString &text)
{
    stats::Scope scope;
    const QStringList parts = text.split(QLatin1Char(','));
    if (text == QLatin1String("-") || parts.size() < 2) return scope;
    const QDate from = QDate::fromString(parts.at(0), Qt::ISODate);
    const QDate to = QDate::fromString(parts.at(1), Qt::ISODate);
    if (parts.size() >= 4) {
        scope.query = reportquery::Criteria{QDate(1900, 1, 1), QDate(2999, 12, 31),
                                            reportquery::itemOf(parts.at(2).toInt()),
                                            parts.mid(3).join(QLatin1Char(','))};
    }
    if (from.isValid()) scope.from = from;
    if (to.isValid()) scope.to = to;
    return scope;
}

// Every figure of the file's statistics, areas to the last bit: two builds' outputs compared
// tell whether a change to the counting kept every result.
int dumpStatisticsMode(const QString &path, const QString &scope)
{
    const sql::Connection connection = reportdb::openConnection(path, QStringLiteral("dump"));
    // Timed on a shared machine by the CPU time of every thread as well as by the clock.
    const auto cpuMs = [] {
        timespec t{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    const double cpuBefore = cpuMs();
    QElapsedTimer clock;
    clock.start();
    const std::optional<stats::Figures> f = stats::count(connection.database(), dumpScope(scope));
    std::fprintf(stderr, "counted in %.0f ms, %.0f ms of CPU\n", clock.nsecsElapsed() / 1e6,
                 cpuMs() - cpuBefore);
    if (!f) return 2;
    std::printf("reports %lld area %a from %s to %s\n", qlonglong(f->reports), f->area,
                qPrintable(f->firstDate.toString(Qt::ISODate)),
                qPrintable(f->lastDate.toString(Qt::ISODate)));
    for (int g = 0; g < stats::GroupingCount; ++g) {
        for (const stats::Group &group : f->by(stats::Grouping(g)))
            std::printf("%d %s %lld %a\n", g, qPrintable(group.key), qlonglong(group.reports),
                        group.area);
    }
    return 0;
}

double childProcessMs(const QStringList &args, QByteArray *output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    p.start(QCoreApplication::applicationFilePath(), args);
    if (!p.waitForStarted(10000)) return NAN;
    QByteArray out;
    while (!out.contains('\n') && p.waitForReadyRead(120000))
        out += p.readAllStandardOutput();
    const double ms = timer.nsecsElapsed() / 1e6;
    p.waitForFinished(30000);
    out += p.readAllStandardOutput();
    if (output) *output = out.trimmed();
    return ms;
}

// The measurements ------------------------------------------------------------------------

// The limit of each page row: the same strings drawn by plain QPainter::drawText in the page's
// text area, wrapped, in the form's font, without our layout; measured by turns with the row, so
// the ratio says what our layout costs.
void drawPlainPage(QPainter &painter, const PageSettings &ps, int n, int dpiX, int dpiY)
{
    const QStringList strings = pageFileStrings(pageFilePath(n));
    QFont font(QStringLiteral("宋体"));
    font.setPointSize(10);
    painter.setFont(font);
    const auto x = [&](double mm) { return int(mm * MMToInch * dpiX); };
    const auto y = [&](double mm) { return int(mm * MMToInch * dpiY); };
    const QRect area(x(ps.LeftMargin), y(ps.TopMargin),
                     x(ps.PageWidth - ps.LeftMargin - ps.RightMargin),
                     y(ps.PageHeight - ps.TopMargin - ps.FooterMargin));
    int top = area.top();
    for (const QString &text : strings) {
        QRect used;
        painter.drawText(QRect(area.left(), top, area.width(), area.bottom() - top),
                         Qt::TextWordWrap, text, &used);
        top += used.height();
    }
}

enum class Draw
{
    Ours,
    Plain
};

// The medians of our drawing and the plain one, sampled by turns.
std::pair<double, double> byTurns(int reps, const std::function<double(Draw)> &sample)
{
    QVector<double> ours, plain;
    for (int i = 0; i < reps; ++i) {
        ours << sample(Draw::Ours);
        plain << sample(Draw::Plain);
    }
    return {median(ours), median(plain)};
}

// The columns of the report list, as the raw scan the open and the queries are measured against
// reads them.
const QString ListScan =
    QStringLiteral("select rowid, FileNo, Address, PropertyRightMan, Client from ProjectTab");

class Bench
{
public:
    Bench(QString work, bool saveAsSize, QString profile)
        : m_work(std::move(work)), m_saveAs(saveAsSize), m_profile(std::move(profile))
    {
    }
    QList<Result> run(int size, const QString &cached);
    // The same reports in a file as other programs write it (no index, no trigger).
    QList<Result> runForeign(int size, const QString &cached, const QString &indexed);
    QList<Result> runPhotoYear(int size, const QString &cached);
    // Statistics of a year with tens of thousands of appraisers, grouped by 鉴定人.
    void measureManyGroups(const QString &cached);
    const QList<Result> &results() const { return m_results; }
    // The same report database as a year on the database server.
    QList<Result> runServer(int size, const serverdb::Address &address);
    // The file of the smallest size, for moving in both by turns (the largest size only).
    void compareMovesWith(int size, const QString &cached)
    {
        m_smallSize = size;
        m_smallCached = cached;
    }

private:
    void add(const QString &op, double value, double limit = NAN, Result::Goal goal = Result::None,
             double bound = 0, const QString &unit = QStringLiteral("ms"))
    {
        Result r;
        r.operation = op;
        r.size = m_size;
        r.median = value;
        r.limit = limit;
        r.goal = goal;
        r.bound = bound;
        r.unit = unit;
        m_results << r;
        std::fprintf(stderr, "  %-36s %10s  limit %s\n", qPrintable(op),
                     qPrintable(number(value, unit)), qPrintable(number(limit, unit)));
    }
    // The goals against a limit are stated for 100,000 reports: with fewer, the window's own
    // making outweighs the reading and the ratios say little.
    Result::Goal atScale(Result::Goal goal) const { return m_size >= 100000 ? goal : Result::None; }
    void modify(ReportWindow *child, int round)
    {
        child->controls().labedtLinkMan->setText(QStringLiteral("联系人%1").arg(round));
        if (!child->isModified())
            throw std::runtime_error("editing a field did not mark the report modified");
    }
    void measurePages(MainWindow &form, ReportWindow *child);
    void measurePreviewPages(const PageSettings &ps, const ReportEntries &entries);
    void measurePrintedPages(MainWindow &form, const PageSettings &ps,
                             const ReportEntries &entries);
    [[noreturn]] void profileFileCommand(MainWindow &form, const QString &path);
    void measureOpening(MainWindow &form, const QString &path, const QString &prefix = QString());
    [[noreturn]] void profileOperation(ReportWindow *child, const std::function<int()> &anyReport);
    void measureMoves(MainWindow &form, ReportWindow *child, const std::function<int()> &anyReport,
                      const QString &prefix = QString(), double bound = 2);
    void measureStoring(MainWindow &form, ReportWindow *child, const QString &path,
                        const std::function<int()> &anyReport);
    void measureQueries(ReportWindow *child, const QString &path);
    void measureSaveAs(MainWindow &form, const QString &path);
    void measureStatistics(const QString &path, const QString &prefix = QString());
    void measureStatistics2016(const QString &cached);
    void measureGrading2016(ReportWindow *child);
    void compareCalcuRows(const QString &foreign, const QString &indexed);
    void measureBatchPdf(MainWindow &form, const QString &path);
    void measurePhotoPdf(const PageSettings &ps, ReportEntries entries);

    void measureFlatness(MainWindow &form, ReportWindow *large);
    void measureServerOpening(MainWindow &form, const serverdb::Address &address, int year,
                              const QByteArray &conninfo);
    void measureServerStoring(MainWindow &form, ReportWindow *child, const QByteArray &conninfo,
                              int year, const std::function<int()> &anyReport);

    QString m_work;
    bool m_saveAs;
    int m_smallSize = 0;
    QString m_smallCached;
    QString m_profile;
    int m_size = 0;
    QList<Result> m_results;
    ScriptedPrompter m_prompter;
};

QList<Result> Bench::run(int size, const QString &cached)
{
    m_size = size;
    const QString path = m_work + QStringLiteral("/reports-%1.had").arg(size);
    cpMs(cached, path, true);
    syncFile(path);
    rawScanMs(path, ListScan); // warm the cache as the program's runs will find it

    MainWindow form(appDirIn(m_work));
    waitExposed(form);
    if (m_profile == QLatin1String("saveas") || m_profile == QLatin1String("open"))
        profileFileCommand(form, path); // does not return
    if (m_profile.isEmpty()) measureOpening(form, path);

    ReportWindow *child = form.OpenDatabaseWindow(path);
    QApplication::processEvents();
    const int count = child->ReportQuery().recordCount();
    std::mt19937 random{unsigned(size)};
    const auto anyReport = [&] { return int(random() % unsigned(count)); };
    if (!m_profile.isEmpty()) profileOperation(child, anyReport); // does not return

    measureMoves(form, child, anyReport);
    measureStoring(form, child, path, anyReport);
    measureQueries(child, path);
    measurePages(form, child);
    measureStatistics(path);
    if (size == 100000) measureStatistics2016(cached);

    // The danger grade of a 50-row table, through the window's command.
    ReportTexts texts(5);
    child->calcTable().setRows(texts.calcuRows(50));
    add(QStringLiteral("danger grade, 50 rows"),
        medianOf(21, [&] { return timeMs([&] { form.commands().actnRecordCalcu->trigger(); }); }));
    if (size == 1000) measureGrading2016(child);
    if (size == 1000) measurePhotoPdf(child->pageSettings(), child->reportEntries());
    m_prompter.answers.enqueue(Prompter::No); // the window asks about the changed table
    closeChild(child);

    if (m_saveAs) measureSaveAs(form, path);
    if (size == 1000) measureBatchPdf(form, path);
    for (const QString &message : m_prompter.messageTexts()) {
        if (!message.contains(QStringLiteral("等级")))
            std::fprintf(stderr, "  message: %s\n", qPrintable(message.left(200)));
    }
    QFile::remove(path);
    return m_results;
}

QByteArray sha256Of(const QString &path)
{
    QFile f(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!f.open(QIODevice::ReadOnly) || !hash.addData(&f))
        throw std::runtime_error("cannot read the file to hash it");
    return hash.result();
}

// A year whose reports keep their site photos: opening and moves as without them (no photo is
// read on a move), and the photo page of a report with 20 photos shown with its thumbnails.
// The cached file is opened as it is: browsing writes nothing.
QList<Result> Bench::runPhotoYear(int size, const QString &cached)
{
    m_size = size;
    const QString prefix = QStringLiteral("10 photos a report: ");
    const QFileInfo before(cached);
    rawScanMs(cached, ListScan);
    MainWindow form(appDirIn(m_work));
    waitExposed(form);
    measureOpening(form, cached, prefix);
    ReportWindow *child = form.OpenDatabaseWindow(cached);
    paintPending();
    const int count = child->ReportQuery().recordCount();
    std::mt19937 random{unsigned(size) + 2};
    measureMoves(
        form, child, [&] { return int(random() % unsigned(count)); }, prefix);
    QVector<double> page;
    for (int r = 0; r < 9; ++r) {
        child->showPage(0);
        child->GoToReport(1);
        child->GoToReport(0); // the report with 20 photos, none read yet
        paintPending();
        page << timeMs([&] {
            child->showPage(3);
            paintPending();
        });
    }
    if (child->controls().photoPage->photos().size() != 20)
        throw std::runtime_error("the photo page did not show the report's 20 photos");
    add(prefix + QStringLiteral("photo page of 20 photos with thumbnails, painted"), median(page),
        NAN, Result::AtMost, 100);
    closeChild(child);
    const QFileInfo after(cached);
    if (after.size() != before.size() || after.lastModified() != before.lastModified())
        throw std::runtime_error("browsing the year with photos wrote to its file");
    return m_results;
}

QList<Result> Bench::runForeign(int size, const QString &cached, const QString &indexed)
{
    m_size = size;
    const QString path = m_work + QStringLiteral("/foreign-%1.had").arg(size);
    const QString prefix = QStringLiteral("foreign file: ");
    cpMs(cached, path, true);
    syncFile(path);
    const QByteArray before = sha256Of(path);
    rawScanMs(path, ListScan);
    {
        MainWindow form(appDirIn(m_work));
        waitExposed(form);
        if (m_profile.isEmpty()) measureOpening(form, path, prefix);
        ReportWindow *child = form.OpenDatabaseWindow(path);
        paintPending();
        // The places are built while the user reads the first report; moves are timed after.
        QElapsedTimer settled;
        settled.start();
        CalcuPlaces::waitForAllBuilds();
        add(prefix + QStringLiteral("rows' places ready, after the window opened"),
            settled.nsecsElapsed() / 1e6);
        const int count = child->ReportQuery().recordCount();
        std::mt19937 random{unsigned(size) + 1};
        if (!m_profile.isEmpty()) // does not return
            profileOperation(child, [&] { return int(random() % unsigned(count)); });
        measureMoves(
            form, child, [&] { return int(random() % unsigned(count)); }, prefix);
        closeChild(child);
    }
    compareCalcuRows(path, indexed);
    if (m_saveAs) { // the largest size: the places in memory too
        QByteArray kb;
        childProcessMs({QStringLiteral("--memory"), path, appDirIn(m_work)}, &kb);
        add(prefix + QStringLiteral("peak resident memory, file open"), kb.toDouble() / 1024, NAN,
            Result::AtMost, 150, QStringLiteral("MB"));
    }
    if (sha256Of(path) != before) throw std::runtime_error("browsing changed the foreign file");
    std::fprintf(stderr, "  the file's sha256 is unchanged after browsing\n");
    measureStatistics(path, prefix);
    QFile::remove(path);
    return m_results;
}

// A process of its own for each run, so that its peak memory is the statistics window's.
void Bench::measureManyGroups(const QString &cached)
{
    m_size = 100000;
    const QString path = m_work + QStringLiteral("/appraisers.had");
    cpMs(cached, path, true);
    QVector<double> ms, mb;
    qlonglong groups = 0;
    for (int r = 0; r < 3; ++r) {
        QByteArray out;
        childProcessMs({QStringLiteral("--statistics"), path}, &out);
        const QList<QByteArray> fields = out.split(' ');
        if (fields.size() < 3) throw std::runtime_error("the statistics window did not report");
        ms << fields.at(0).toDouble();
        mb << fields.at(1).toDouble() / 1024;
        groups = fields.at(2).toLongLong();
    }
    const QString what = QStringLiteral("statistics by 鉴定人, %1 groups").arg(groups);
    add(what + QStringLiteral(", shown"), median(ms), NAN, Result::AtMost, 1000);
    add(what + QStringLiteral(": peak private memory"), longest(mb), NAN, Result::AtMost, 150,
        QStringLiteral("MB"));
    QFile::remove(path);
}

// The reports' calculation rows as the window loads them from the file without an index (through
// the places) against the same reports in the indexed file (through the index) and, for a few,
// against a scan of the foreign file itself: rows, order and digest the same.
void Bench::compareCalcuRows(const QString &foreign, const QString &indexed)
{
    ReportFile ours(foreign);
    ReportFile theirs(indexed);
    ours.calcuPlaces().waitUntilBuilt();
    if (!ours.calcuPlaces().isReady())
        throw std::runtime_error("the places of the foreign file were not built");
    ours.reports().open();
    theirs.reports().open();
    const int count = ours.reports().recordCount();
    if (theirs.reports().recordCount() != count)
        throw std::runtime_error("the foreign file holds another number of reports");
    std::mt19937 random{unsigned(count) + 7};
    const int checks = std::min(count, 2000);
    QVector<double> placedMs, indexedMs;
    for (int i = 0; i < checks; ++i) {
        const int at = count <= 2000 ? i : int(random() % unsigned(count));
        ours.reports().moveTo(at);
        theirs.reports().moveTo(at);
        reportstore::CalcuRows placed, indexedRows;
        placedMs << timeMs([&] { placed = ours.loadCalcuRows(); });
        indexedMs << timeMs([&] { indexedRows = theirs.loadCalcuRows(); });
        if (placed != indexedRows || ours.loadedCalcu().digest != theirs.loadedCalcu().digest)
            throw std::runtime_error("the places gave other calculation rows than the index");
        if (i < 5) {
            reportstore::CalcuSnapshot scanned;
            const reportstore::CalcuRows rows = reportstore::LoadCalcuRows(
                ours.reports().database(), ours.reports().text(QStringLiteral("FileNo")), &scanned);
            if (rows != ours.loadCalcuRows() || scanned.digest != ours.loadedCalcu().digest)
                throw std::runtime_error("the places gave other calculation rows than a scan");
        }
    }
    std::fprintf(stderr,
                 "  %d reports' calculation rows the same as the index and a scan give; read in "
                 "%.3f ms through the places, %.3f ms through the index (medians)\n",
                 checks, median(placedMs), median(indexedMs));
}

// Under a profiler: one file command, many times (--profile saveas|open).
void Bench::profileFileCommand(MainWindow &form, const QString &path)
{
    FreezeMeter freeze;
    if (m_profile == QLatin1String("saveas")) {
        ReportWindow *child = form.OpenDatabaseWindow(path);
        const QString target = m_work + QStringLiteral("/copy.had");
        for (int r = 0; r < 3; ++r) {
            // By turns with its limit, as the measuring runs it.
            std::fprintf(stderr, "  copy and sync %.0f ms\n",
                         copySyncMs(path, m_work + QStringLiteral("/cp.had")));
            QFile::remove(target);
            m_prompter.fileAnswers.enqueue(target);
            freeze.start();
            const double ms = timeMs([&] { form.commands().Actn_FileSaveAs->trigger(); });
            std::fprintf(stderr, "  Save As %.0f ms, longest freeze %.0f ms\n", ms, freeze.stop());
        }
        closeChild(child);
        QDir(m_work).removeRecursively();
        std::exit(0);
    }
    for (int i = 0; i < 20; ++i) { // --profile open, timed as the measuring run times it
        ReportWindow *child = nullptr;
        freeze.start();
        const double ms = timeMs([&] {
            child = form.OpenDatabaseWindow(path);
            paintPending();
        });
        std::fprintf(stderr, "  open %.0f ms, longest freeze %.0f ms\n", ms, freeze.stop());
        closeChild(child);
    }
    QDir(m_work).removeRecursively();
    std::exit(0);
}

// Opening to the first report with the list filled, by turns with the raw scan of the list.
void Bench::measureOpening(MainWindow &form, const QString &path, const QString &prefix)
{
    const int reps = m_size >= 100000 ? 5 : 9;
    FreezeMeter freeze;
    // Each limit is measured by turns with the operation it bounds: on a shared machine the
    // speed of the disk and of the other core changes from one moment to the next.
    QVector<double> scans;
    QVector<double> openMs, openFreeze;
    for (int r = 0; r < reps; ++r) {
        scans << rawScanMs(path, ListScan);
        ReportWindow *child = nullptr;
        freeze.start();
        openMs << timeMs([&] {
            child = form.OpenDatabaseWindow(path);
            paintPending();
        });
        openFreeze << freeze.stop();
        if (!child->isBound() || child->reportList()->rowCount() != m_size)
            throw std::runtime_error("the report window did not open with every report listed");
        closeChild(child);
    }
    add(prefix + QStringLiteral("open: first report and list, painted"), median(openMs),
        median(scans), m_size >= 10000 ? Result::RatioAtMost : Result::None, 1.5);
    if (m_size >= 100000)
        add(prefix + QStringLiteral("open: longest freeze of all runs"), longest(openFreeze), NAN,
            Result::AtMost, 100);
}

// Under a profiler: one operation, many times (--profile next|goto|preview|query|statistics).
void Bench::profileOperation(ReportWindow *child, const std::function<int()> &anyReport)
{
    const int count = child->ReportQuery().recordCount();
    std::fprintf(stderr, "  profiling %s from here\n", qPrintable(m_profile)); // for perf -p
    {
        // How much of the time this process spends working, the rest waiting (on a server).
        QElapsedTimer wall;
        wall.start();
        const std::clock_t cpu = std::clock();
        for (int i = 0; i < 400; ++i) {
            if (m_profile == QLatin1String("next")) {
                if (child->ReportQuery().recNo() >= count) child->GoToReport(0);
                child->RecordMove(ReportWindow::Move::Next);
                paintPending();
            } else if (m_profile == QLatin1String("goto")) {
                child->GoToReport(anyReport());
                paintPending();
            } else if (m_profile == QLatin1String("preview")) {
                const ReportEntries entries = child->reportEntries();
                WritePageFiles(entries);
                QImage image(794, 1123, QImage::Format_RGB32);
                QPainter painter(&image);
                PainterCanvas canvas(painter, true);
                const PageSettings &ps = child->pageSettings();
                DrawPageFile(canvas, true, ps.PageWidth, ps.PageHeight, ps.LeftMargin, ps.TopMargin,
                             ps.RightMargin, ps.FooterMargin, 96, 96, pageFilePath(2), ps, entries,
                             QSize(794, 1123));
            } else if (m_profile == QLatin1String("statistics")) {
                const sql::Connection connection =
                    reportdb::openConnection(child->databasePath(), QStringLiteral("statistics"));
                stats::forgetKeptCounts(); // each time the whole count
                std::fprintf(stderr, "statistics %.1f ms\n",
                             timeMs([&] { stats::count(connection.database(), stats::Scope{}); }));
                i += 39;
            } else if (m_profile == QLatin1String("query")) {
                const double shown = timeMs([&] {
                    child->runQuery(QDate(GeneratedYear, 3, 1), QDate(GeneratedYear, 4, 7), 0,
                                    QString());
                    paintPending();
                });
                const double written = timeMs([&] { child->waitForResultSet(); });
                const double raw =
                    rawScanMs(child->databasePath(),
                              ListScan + QStringLiteral(" where ApprDate>=?1 and ApprDate<=?2"),
                              {QStringLiteral("%1-03-01 00:00:00").arg(GeneratedYear),
                               QStringLiteral("%1-04-07 00:00:00").arg(GeneratedYear)});
                std::fprintf(stderr, "query %.1f ms shown, %.1f ms more written, raw %.1f ms\n",
                             shown, written, raw);
                child->showAllReports();
                i += 39;
            }
        }
        std::fprintf(stderr, "  %s: %.2f ms per turn, %.2f ms of it this process's CPU\n",
                     qPrintable(m_profile), wall.nsecsElapsed() / 1e6 / 400,
                     double(std::clock() - cpu) * 1000 / CLOCKS_PER_SEC / 400);
        QDir(m_work).removeRecursively();
        std::exit(0);
    }
}

// Moves are timed with the painting they cause.
void Bench::measureMoves(MainWindow &form, ReportWindow *child,
                         const std::function<int()> &anyReport, const QString &prefix, double bound)
{
    const int count = child->ReportQuery().recordCount();
    paintPending();
    QVector<double> go;
    for (int i = 0; i < 300; ++i) {
        const int n = anyReport();
        go << timeMs([&] {
            child->GoToReport(n);
            paintPending();
        });
    }
    add(prefix + QStringLiteral("GoToReport, painted"), median(go), NAN, Result::AtMost, bound);

    QVector<double> next;
    child->GoToReport(anyReport() / 2);
    paintPending();
    for (int i = 0; i < 300; ++i) {
        if (child->ReportQuery().recNo() >= count) {
            child->GoToReport(0);
            paintPending();
        }
        next << timeMs([&] {
            child->RecordMove(ReportWindow::Move::Next);
            paintPending();
        });
    }
    add(prefix + QStringLiteral("Next, painted"), median(next), NAN, Result::AtMost, bound);
    if (prefix.startsWith(QLatin1String("server"))) {
        // At a person's pace (a key held down repeats every 30 to 50 ms): a server's window
        // finds the next report read ahead meanwhile.
        QVector<double> paced;
        for (int i = 0; i < 100; ++i) {
            if (child->ReportQuery().recNo() >= count) {
                child->GoToReport(0);
                paintPending();
            }
            QElapsedTimer pause;
            pause.start();
            while (pause.elapsed() < 40)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            paced << timeMs([&] {
                child->RecordMove(ReportWindow::Move::Next);
                paintPending();
            });
        }
        add(prefix + QStringLiteral("Next 40 ms after the last move, painted"), median(paced), NAN,
            Result::None, bound);
    }
    if (!m_smallCached.isEmpty() && prefix.isEmpty()) measureFlatness(form, child);
}

// Storing: the limit is the same statements, raw, in one fsync'd transaction.
void Bench::measureStoring(MainWindow &form, ReportWindow *child, const QString &path,
                           const std::function<int()> &anyReport)
{
    const int count = child->ReportQuery().recordCount();
    const int storeReps = 21;
    QVector<double> raw, goModified, save, append, remove;
    int round = 0;
    const auto rawStore = [&] { raw << rawStoreMs(path, anyReport(), ++round); };
    for (int i = 0; i < storeReps; ++i) {
        rawStore();
        modify(child, i);
        const int n = anyReport();
        goModified << timeMs([&] { child->GoToReport(n); });
    }
    for (int i = 0; i < storeReps; ++i) {
        rawStore();
        child->GoToReport(anyReport());
        modify(child, i + 100);
        save << timeMs([&] { form.commands().Actn_FileSave->trigger(); });
        if (child->isModified()) throw std::runtime_error("Actn_FileSave did not store the report");
    }
    for (int i = 0; i < 11; ++i) {
        rawStore();
        append << timeMs([&] { form.commands().Actn_RecordAppend->trigger(); });
        remove << timeMs([&] { form.commands().Actn_RecordDelete->trigger(); });
    }
    if (child->ReportQuery().recordCount() != count)
        throw std::runtime_error("append and delete did not keep the number of reports");
    const double storeLimit = median(raw);
    add(QStringLiteral("GoToReport, report modified"), median(goModified), storeLimit);
    add(QStringLiteral("Actn_FileSave, report modified"), median(save), storeLimit,
        atScale(Result::RatioAtMost), 2);
    add(QStringLiteral("Append"), median(append), storeLimit);
    add(QStringLiteral("Delete"), median(remove), storeLimit);
}

// Queries: a tenth of the reports by date, and a text in the address over the whole year.
void Bench::measureQueries(ReportWindow *child, const QString &path)
{
    const int reps = m_size >= 100000 ? 5 : 9;
    FreezeMeter freeze;
    struct Query
    {
        QString name;
        QDate from, to;
        int item;
        QString text;
    };
    const QList<Query> queries = {
        {QStringLiteral("query: date, a tenth"), QDate(GeneratedYear, 3, 1),
         QDate(GeneratedYear, 4, 7), 0, QString()},
        {QStringLiteral("query: text in address"), QDate(GeneratedYear, 1, 1),
         QDate(GeneratedYear + 1, 1, 1), 1, QStringLiteral("中山路")},
    };
    for (const Query &q : queries) {
        QString select = ListScan + QStringLiteral(" where ApprDate>=?1 and ApprDate<=?2");
        QStringList params{q.from.toString(Qt::ISODate) + QStringLiteral(" 00:00:00"),
                           q.to.toString(Qt::ISODate) + QStringLiteral(" 00:00:00")};
        if (!q.text.isEmpty()) {
            select += QStringLiteral(" and Address like ?3 escape '\\'");
            params << QLatin1Char('%') + q.text + QLatin1Char('%');
        }
        const int expected = rawCount(path, select, params);
        QVector<double> rawMs, ms, frozen;
        for (int r = 0; r < reps; ++r) {
            rawMs << rawScanMs(path, select, params);
            freeze.start();
            const double shown = timeMs([&] {
                child->runQuery(q.from, q.to, q.item, q.text);
                paintPending();
            });
            frozen << freeze.stop();
            // The result set is written on a thread of its own meanwhile; its writing counts.
            ms << shown + timeMs([&] { child->waitForResultSet(); });
            if (child->ReportQuery().recordCount() != expected)
                throw std::runtime_error("the query found another number of reports than SQLite");
            child->showAllReports();
        }
        add(q.name + QStringLiteral(", result set written"), median(ms), median(rawMs),
            atScale(Result::RatioAtMost), 3);
        if (m_size >= 100000)
            add(q.name + QStringLiteral(": longest freeze of all runs"), longest(frozen), NAN,
                Result::AtMost, 100);
    }
}

// The figures of the statistics window (every report, every grouping) as its thread counts
// them, against a raw scan of the columns they read; the goal holds at 100,000 reports.
// A tall house by the 2016 method on the window's panel: 30 storeys, 2,000 listed dangerous
// members (thousands more carried up); one typed total graded again and shown.
void Bench::measureGrading2016(ReportWindow *child)
{
    using namespace grading2016;
    Assessment a;
    a.storeys = 30;
    a.foundationTotal = 200;
    for (int storey = 1; storey <= 30; ++storey) {
        KindTotals t{};
        t.fill(200);
        a.totals.insert(storey, t);
    }
    for (int i = 0; i < 2000; ++i) {
        ListedMember m;
        m.layer = 1 + i % 30;
        m.kind = Kind(i % KindCount);
        m.position = QStringLiteral("A-%1").arg(i / 30);
        m.material = QStringLiteral("混凝土");
        a.members << m;
    }
    Grading2016Panel *panel = child->controls().grading2016;
    panel->setAssessment(a);
    QTableWidgetItem *total = panel->tblLayers->item(3, 4);
    int typed = 150;
    add(QStringLiteral("2016 grading, 30 storeys and 2,000 members: an edit graded and shown"),
        medianOf(11,
                 [&] {
                     return timeMs([&] {
                         total->setData(Grading2016Panel::TotalRole, ++typed);
                         paintPending();
                     });
                 }),
        NAN, Result::AtMost, 50);
}

void Bench::measureStatistics(const QString &path, const QString &prefix)
{
    const QString reportColumns = QStringLiteral(
        "select FileNo, StrucStyle, BldgPurpose, ApprDate, Appraiser, BuildAreaHowff, "
        "BuildAreaTrade, BuildAreaGarage, BuildAreaFactory, BuildAreaOther from ProjectTab");
    const QString calcuColumns =
        QStringLiteral("select FileNo, PartNumber, BldgConstitute, ComponentName, "
                       "ComponentStructure, ComponentTotal, DangerComponentNumber, "
                       "CorrespondingFileItem from CalcuData order by FileNo, rowid");
    // The first count of a file reads it whole; counting it again for another range (as the
    // statistics window does for each range picked) uses the reports kept of the first.
    // Every report counted on a connection of its own: the milliseconds.
    const auto countAll = [&](const sql::Connection &connection) {
        std::optional<stats::Figures> figures;
        const double ms =
            timeMs([&] { figures = stats::count(connection.database(), stats::Scope{}); });
        if (!figures || figures->reports != m_size)
            throw std::runtime_error("the statistics counted another number of reports");
        return ms;
    };
    QVector<double> ms, rawMs, againMs;
    for (int r = 0; r < 3; ++r) {
        rawMs << rawScanMs(path, reportColumns) + rawScanMs(path, calcuColumns);
        stats::forgetKeptCounts();
        const sql::Connection connection =
            reportdb::openConnection(path, QStringLiteral("statistics"));
        ms << countAll(connection);
        stats::Scope spring;
        spring.from = QDate(GeneratedYear, 3, 1);
        spring.to = QDate(GeneratedYear, 5, 31);
        std::optional<stats::Figures> again;
        againMs << timeMs([&] { again = stats::count(connection.database(), spring); });
        if (!again || again->reports <= 0 || again->reports >= m_size)
            throw std::runtime_error("the statistics of a range counted no report or every one");
    }
    add(prefix + QStringLiteral("statistics, every grouping"), median(ms), median(rawMs),
        m_size >= 100000 ? Result::AtMost : Result::None, 1000);
    add(prefix + QStringLiteral("statistics again, another range"), median(againMs), NAN,
        m_size >= 100000 ? Result::AtMost : Result::None, 1000);
    // A later session finds the reports as the first count wrote them (the file unchanged).
    QVector<double> laterMs;
    for (int r = 0; r < 3; ++r) {
        stats::forgetKeptCounts(false);
        laterMs << countAll(reportdb::openConnection(path, QStringLiteral("statistics")));
    }
    add(prefix + QStringLiteral("statistics in a later session, file unchanged"), median(laterMs),
        NAN, m_size >= 100000 ? Result::AtMost : Result::None, 1000);
    stats::forgetKeptCounts();
}

// The statistics of the same reports when a third of them are graded by the 2016 method (each
// counted by its stored grade, not by its calculation rows), in a copy of their own.
void Bench::measureStatistics2016(const QString &cached)
{
    const QString path = m_work + QStringLiteral("/graded-2016-%1.had").arg(m_size);
    cpMs(cached, path, true);
    {
        const sql::Connection c = reportdb::openConnection(path, QStringLiteral("grading"));
        sql::Transaction tx(c.database());
        // Files made since the 2016 grading came have the table already.
        if (!reportgrading::hasTable(c.database()))
            sql::exec(c.database(), reportgrading::CreateTable);
        sql::exec(c.database(),
                  QStringLiteral("insert into ReportGrading select rowid, %1, substr('ABCDE', "
                                 "rowid / 3 % 5 + 1, 1), '{}' from ProjectTab where rowid % 3 = 0")
                      .arg(reportgrading::Method2016));
        tx.commit();
    }
    syncFile(path);
    measureStatistics(path, QStringLiteral("a third graded by the 2016 method: "));
    QFile::remove(path);
}

// Every report of the file as a PDF of its own, through the command, into an empty folder.
void Bench::measureBatchPdf(MainWindow &form, const QString &path)
{
    const QString folder = m_work + QStringLiteral("/pdf");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    ReportWindow *child = form.OpenDatabaseWindow(path);
    m_prompter.fileAnswers.enqueue(folder);
    const double ms = timeMs([&] { form.commands().actnFileBatchPdf->trigger(); });
    const int written = int(QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files).size());
    closeChild(child);
    QDir(folder).removeRecursively();
    if (written != m_size) throw std::runtime_error("batch PDF wrote another number of files");
    add(QStringLiteral("batch PDF, every report"), ms, NAN, Result::AtMost, 60000);
}

// A report with 20 phone photos (2560 x 1920, JPEG quality 85, as they are kept) exported as a
// PDF: the time, and the file's size against 10 MB.
void Bench::measurePhotoPdf(const PageSettings &ps, ReportEntries entries)
{
    qint64 kept = 0;
    for (int i = 0; i < 20; ++i) {
        PrintedPhoto p;
        p.caption = QStringLiteral("现场照片%1").arg(i + 1);
        p.image = samplePhotoJpeg(QSize(2560, 1920), quint32(1000 + i));
        p.quarterTurns = i % 4;
        kept += p.image.size();
        entries.photos << p;
    }
    const QString pdf = m_work + QStringLiteral("/photos.pdf");
    qint64 size = 0;
    const double ms = medianOf(5, [&] {
        QFile::remove(pdf);
        const double t = timeMs([&] { WriteReportPdf(pdf, entries.address, ps, entries); });
        size = QFileInfo(pdf).size();
        return t;
    });
    QFile::remove(pdf);
    if (size < 1000) throw std::runtime_error("the photo PDF was not written");
    std::fprintf(stderr, "  (the 20 photos as kept: %.1f MB)\n", double(kept) / 1e6);
    add(QStringLiteral("PDF export: 20 phone photos"), ms, NAN, Result::AtMost, 3000);
    add(QStringLiteral("PDF export: 20 phone photos, file size"), double(size) / 1e6, NAN,
        Result::AtMost, 10, QStringLiteral("MB"));
}

// Save As against a copy of the same file made and synced in-process, by turns; and the peak
// memory of a program with the file open.
void Bench::measureSaveAs(MainWindow &form, const QString &path)
{
    FreezeMeter freeze;
    {
        const QString target = m_work + QStringLiteral("/copy.had");
        const QString copied = m_work + QStringLiteral("/cp.had");
        ReportWindow *child = form.OpenDatabaseWindow(path);
        QVector<double> cps, ms, frozen;
        for (int r = 0; r < 3; ++r) {
            cps << copySyncMs(path, copied);
            // The limit's copy held this thread for seconds, which the program never does: the
            // window is shown and painted, and the timers that fell due meanwhile have run, as
            // they would have when a user chooses the command.
            QApplication::processEvents();
            paintPending();
            QFile::remove(target);
            m_prompter.fileAnswers.enqueue(target);
            if (qEnvironmentVariableIsSet("LUMAREL_BENCH_FREEZES")) { // for a profiler's clock
                timespec now = {};
                ::clock_gettime(CLOCK_MONOTONIC, &now);
                std::fprintf(stderr, "  Save As from %ld.%06ld\n", long(now.tv_sec),
                             now.tv_nsec / 1000);
            }
            freeze.start();
            ms << timeMs([&] { form.commands().Actn_FileSaveAs->trigger(); });
            frozen << freeze.stop();
            if (QFileInfo(target).size() < QFileInfo(path).size() / 2)
                throw std::runtime_error("Save As made no copy");
        }
        QFile::remove(target);
        closeChild(child);
        add(QStringLiteral("Save As"), median(ms), median(cps), Result::RatioAtMost, 3);
        add(QStringLiteral("Save As: longest freeze of all runs"), longest(frozen), NAN,
            Result::AtMost, 100);

        QByteArray kb;
        childProcessMs({QStringLiteral("--memory"), path, appDirIn(m_work)}, &kb);
        add(QStringLiteral("peak resident memory, file open"), kb.toDouble() / 1024, NAN,
            Result::AtMost, 150, QStringLiteral("MB"));
    }
}

// Moving must not depend on the number of reports: GoToReport and Next in this file and in the
// smallest one by turns, so that both meet the machine in the same state.
void Bench::measureFlatness(MainWindow &form, ReportWindow *large)
{
    const QString smallPath = m_work + QStringLiteral("/reports-%1.had").arg(m_smallSize);
    cpMs(m_smallCached, smallPath, true);
    syncFile(smallPath);
    ReportWindow *small = form.OpenDatabaseWindow(smallPath);
    QApplication::processEvents();
    std::mt19937 random{7};
    const auto anyIn = [&](ReportWindow *w) {
        return int(random() % unsigned(w->ReportQuery().recordCount()));
    };
    const auto next = [](ReportWindow *w) {
        if (w->ReportQuery().recNo() >= w->ReportQuery().recordCount()) {
            w->GoToReport(0);
            paintPending();
        }
        return timeMs([&] {
            w->RecordMove(ReportWindow::Move::Next);
            paintPending();
        });
    };
    const auto go = [](ReportWindow *w, int n) {
        return timeMs([&] {
            w->GoToReport(n);
            paintPending();
        });
    };
    // Each window is brought to the front for its turn, so that its moves paint as they would
    // for the user; turns of 20 moves.
    const auto bringUp = [&](ReportWindow *w) {
        form.mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(w->parentWidget()));
        paintPending();
    };
    QVector<double> goSmall, goLarge, nextSmall, nextLarge;
    for (int turn = 0; turn < 15; ++turn) {
        bringUp(small);
        for (int i = 0; i < 20; ++i)
            goSmall << go(small, anyIn(small));
        bringUp(large);
        for (int i = 0; i < 20; ++i)
            goLarge << go(large, anyIn(large));
    }
    for (int turn = 0; turn < 15; ++turn) {
        bringUp(small);
        for (int i = 0; i < 20; ++i)
            nextSmall << next(small);
        bringUp(large);
        for (int i = 0; i < 20; ++i)
            nextLarge << next(large);
    }
    closeChild(small);
    QFile::remove(smallPath);
    const QString by = QStringLiteral(": %1 vs %2 reports, by turns").arg(m_size).arg(m_smallSize);
    add(QStringLiteral("GoToReport") + by, median(goLarge), median(goSmall), Result::RatioAtMost,
        1.5);
    add(QStringLiteral("Next") + by, median(nextLarge), median(nextSmall), Result::RatioAtMost,
        1.5);
}

// A year on the server per size, as an office may have years of different sizes.
int serverYearFor(int size)
{
    return 2000 + int(std::lround(std::log10(size)));
}

QByteArray conninfoOf(const serverdb::Address &address)
{
    return QStringLiteral("host='%1' port=%2 dbname='%3' user='%4'")
        .arg(address.host)
        .arg(address.port)
        .arg(address.database, address.user)
        .toUtf8();
}

// The server rows: the cached report database imported into a year, opened in a report window
// as the connection dialog opens it, its moves and its Save, each by turns with its limit
// through libpq on the same socket.
QList<Result> Bench::runServer(int size, const serverdb::Address &address)
{
    m_size = size;
    const int year = serverYearFor(size);
    const double imported = makeServerYear(address, year, size);
    const QByteArray conninfo = conninfoOf(address);
    // Beside a raw COPY of the same rows; the goal is stated for 100,000 reports.
    const double raw = rawServerCopyMs(conninfo, reportDatabase(size), serverdb::schemaName(year));
    add(QStringLiteral("server: the report file imported"), imported, raw,
        size == 100000 ? Result::AtMost : Result::None, 20000);
    if (m_profile == QLatin1String("server-import")) return m_results;

    MainWindow form(appDirIn(m_work));
    waitExposed(form);
    if (m_profile == QLatin1String("server-open")) {
        for (int i = 0; i < 20; ++i) {
            closeChild(form.OpenServerWindow(address, year));
        }
        std::exit(0);
    }
    measureServerOpening(form, address, year, conninfo);

    ReportWindow *child = form.OpenServerWindow(address, year);
    paintPending();
    const int count = child->ReportQuery().recordCount();
    std::mt19937 random{unsigned(size)};
    const auto anyReport = [&] { return int(random() % unsigned(count)); };
    if (m_profile.startsWith(QLatin1String("server-"))) {
        m_profile = m_profile.mid(7);
        profileOperation(child, anyReport); // does not return
    }
    measureMoves(form, child, anyReport, QStringLiteral("server: "), 3);
    measureServerStoring(form, child, conninfo, year, anyReport);
    closeChild(child);
    for (const QString &message : m_prompter.messageTexts())
        std::fprintf(stderr, "  message: %s\n", qPrintable(message.left(200)));
    return m_results;
}

// Opening the year to its first report with the list, painted, by turns with a raw scan of the
// list's columns of every report through libpq (the faster of whole results and single rows).
void Bench::measureServerOpening(MainWindow &form, const serverdb::Address &address, int year,
                                 const QByteArray &conninfo)
{
    const int reps = m_size >= 100000 ? 5 : 9;
    const QString scan = QStringLiteral("select rowid, fileno, address, propertyrightman, client "
                                        "from %1.projecttab order by rowid")
                             .arg(serverdb::schemaName(year));
    FreezeMeter freeze;
    QVector<double> whole, single, openMs, frozen;
    for (int r = 0; r < reps; ++r) {
        whole << rawServerScanMs(conninfo, scan);
        single << rawServerScanMs(conninfo, scan, true);
        ReportWindow *child = nullptr;
        freeze.start();
        openMs << timeMs([&] {
            child = form.OpenServerWindow(address, year);
            paintPending();
        });
        frozen << freeze.stop();
        if (!child->isBound() || child->reportList()->rowCount() != m_size)
            throw std::runtime_error("the server's year did not open with every report listed");
        closeChild(child);
    }
    std::fprintf(stderr, "  raw scan: whole result %.1f ms, row by row %.1f ms\n", median(whole),
                 median(single));
    add(QStringLiteral("server: open: first report and list, painted"), median(openMs),
        std::min(median(whole), median(single)), atScale(Result::RatioAtMost), 2);
    add(QStringLiteral("server: open: longest freeze of all runs"), longest(frozen));
}

// Save of a changed report through the command, by turns with a raw transaction on the same
// report: its changed column alone, and with its calculation rows written again as the store
// writes them.
void Bench::measureServerStoring(MainWindow &form, ReportWindow *child, const QByteArray &conninfo,
                                 int year, const std::function<int()> &anyReport)
{
    // The raw stores are another connection's: the window is told of each and follows it
    // before its own turn, as it would for a colleague's store.
    bool told = false;
    const QMetaObject::Connection watch =
        QObject::connect(child, &ReportWindow::storedElsewhere, child, [&] { told = true; });
    const auto follow = [&] {
        QElapsedTimer waited;
        waited.start();
        while (!told && waited.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (!told) throw std::runtime_error("the window was not told of another's store");
        told = false;
        paintPending();
    };
    const QString schema = serverdb::schemaName(year);
    QVector<double> bare, rows, save;
    int round = 0;
    for (int i = 0; i < 21; ++i) {
        const int n = anyReport();
        const qint64 rowId = child->ReportQuery().rowIdAt(n);
        bare << rawServerStoreMs(conninfo, schema, rowId, ++round, false);
        follow();
        rows << rawServerStoreMs(conninfo, schema, rowId, ++round, true);
        follow();
        child->GoToReport(n);
        paintPending();
        modify(child, i);
        save << timeMs([&] { form.commands().Actn_FileSave->trigger(); });
        if (child->isModified()) throw std::runtime_error("Actn_FileSave did not store the report");
        paintPending();
    }
    QObject::disconnect(watch);
    add(QStringLiteral("server: Actn_FileSave, report modified"), median(save), median(bare),
        atScale(Result::RatioAtMost), 2);
    add(QStringLiteral("server: Actn_FileSave, against the raw store with calculation rows"),
        median(save), median(rows));
}

void Bench::measurePages(MainWindow &form, ReportWindow *child)
{
    child->GoToReport(child->ReportQuery().recordCount() / 3);
    const PageSettings ps = child->pageSettings();
    const ReportEntries entries = child->reportEntries();
    add(QStringLiteral("WritePageFiles"),
        medianOf(21, [&] { return timeMs([&] { WritePageFiles(entries); }); }));
    measurePreviewPages(ps, entries);
    measurePrintedPages(form, ps, entries);
}

// As the preview draws: one logical unit per pixel of a page image at 96 dpi.
void Bench::measurePreviewPages(const PageSettings &ps, const ReportEntries &entries)
{
    const int dpi = 96;
    const int w = int(ps.PageWidth * MMToInch * dpi);
    const int h = int(ps.PageHeight * MMToInch * dpi);
    const auto previewPage = [&](int n, Draw how) {
        QImage image(w, h, QImage::Format_RGB32);
        image.setDotsPerMeterX(qRound(dpi / 0.0254));
        image.setDotsPerMeterY(qRound(dpi / 0.0254));
        return timeMs([&] {
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::TextAntialiasing);
            if (how == Draw::Plain) {
                drawPlainPage(painter, ps, n, dpi, dpi);
            } else {
                PainterCanvas canvas(painter, true);
                DrawPageFile(canvas, true, ps.PageWidth, ps.PageHeight, ps.LeftMargin, ps.TopMargin,
                             ps.RightMargin, ps.FooterMargin, dpi, dpi, pageFilePath(n), ps,
                             entries, QSize(w, h));
            }
        });
    };
    auto [cover, plainCover] = byTurns(21, [&](Draw how) { return previewPage(1, how); });
    add(QStringLiteral("preview: cover page, 96 dpi"), cover, plainCover, Result::AtMost, 30);
    auto [report, plainReport] = byTurns(21, [&](Draw how) { return previewPage(2, how); });
    add(QStringLiteral("preview: report page, 96 dpi"), report, plainReport, Result::AtMost, 30);
}

// As a 600-dpi printer draws (Qt hands CUPS a PDF of the pages), and the PDF export.
void Bench::measurePrintedPages(MainWindow &form, const PageSettings &ps,
                                const ReportEntries &entries)
{
    const QString pdf = m_work + QStringLiteral("/pages.pdf");
    const auto printerPages = [&](Draw how) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setResolution(600);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setFullPage(true);
        return timeMs([&] {
            QPainter painter(&printer);
            PainterCanvas canvas(painter);
            for (int n = 1; n <= 2; ++n) {
                if (n > 1) printer.newPage();
                if (how == Draw::Plain)
                    drawPlainPage(painter, ps, n, 600, 600);
                else
                    DrawPageFile(canvas, false, ps.PageWidth, ps.PageHeight, ps.LeftMargin,
                                 ps.TopMargin, ps.RightMargin, ps.FooterMargin, 600, 600,
                                 pageFilePath(n), ps, entries);
            }
        });
    };
    auto [printed, plainPrinted] = byTurns(11, printerPages);
    add(QStringLiteral("printer: both pages, 600 dpi"), printed, plainPrinted);

    // Both pages to a PDF file through the export command, by turns with both pages' strings
    // drawn plainly into a PDF file.
    auto [exported, plainExported] = byTurns(11, [&](Draw how) {
        if (how == Draw::Plain) return printerPages(Draw::Plain);
        QFile::remove(pdf);
        m_prompter.fileAnswers.enqueue(pdf);
        const double ms = timeMs([&] { form.commands().Actn_FileExportPdf->trigger(); });
        if (QFileInfo(pdf).size() < 1000) throw std::runtime_error("the PDF export wrote no file");
        return ms;
    });
    add(QStringLiteral("Actn_FileExportPdf: both pages"), exported, plainExported, Result::AtMost,
        300);
    QFile::remove(pdf);
}

} // namespace

namespace {

bool only(const QStringList &args, const char *part)
{
    const int at = int(args.indexOf(QStringLiteral("--only")));
    return at > 0 && args.value(at + 1) == QLatin1String(part);
}

bool onlyServer(const QStringList &args)
{
    return only(args, "server");
}

// The rows of the files in other programs' shape (and the many appraisers' statistics).
QList<Result> measureForeign(const QString &work, const QList<int> &sizes, const QString &profile)
{
    QList<Result> results;
    for (int size : sizes) {
        std::fprintf(stderr, "%d reports in the shape of other programs\n", size);
        Bench foreign(work, size == sizes.last(), profile);
        results << foreign.runForeign(size, foreignDatabase(size), reportDatabase(size));
        if (size == 100000) {
            Bench groups(work, false, profile);
            groups.measureManyGroups(manyAppraisersDatabase(size));
            results << groups.results();
        }
    }
    return results;
}

// The sizes asked for (--quick, --sizes), without the million when the disk has no room for it;
// `skipped` then says why.
QList<int> chosenSizes(const QStringList &args, QString *skipped)
{
    QList<int> sizes{1000, 10000, 100000, 1000000};
    if (onlyServer(args)) sizes = {1000, 10000, 100000};
    if (args.contains(QStringLiteral("--quick"))) sizes = {1000, 10000};
    const int sizesAt = int(args.indexOf(QStringLiteral("--sizes")));
    if (sizesAt > 0 && sizesAt + 1 < args.size()) {
        sizes.clear();
        for (const QString &s : args.at(sizesAt + 1).split(QLatin1Char(',')))
            sizes << s.toInt();
    }
    // A million reports take 9 GB in the cache, as much again for the run's copy and for Save
    // As; without that room the size is left out, and the table says so.
    const qint64 free = QStorageInfo(cacheDir()).bytesAvailable();
    if (sizes.contains(1000000) &&
                !QFile::exists(cacheDir() + QStringLiteral("/reports-1000000-v1.had"))
            ? free < 29LL << 30
            : free < 20LL << 30) {
        sizes.removeAll(1000000);
        *skipped = QStringLiteral("1,000,000 reports left out: %1 GB free on the cache's disk, "
                                  "20 GB needed beyond the file")
                       .arg(free >> 30);
        std::fprintf(stderr, "%s\n", qPrintable(*skipped));
    }
    return sizes;
}

// The benchmark's database server: a fresh database on the cluster whose socket folder
// LUMAREL_BENCH_PGHOST names. None, with the reason in `skipped`, when there is no server.
std::optional<serverdb::Address> benchServer(QString *skipped)
{
    const QString socket = qEnvironmentVariable("LUMAREL_BENCH_PGHOST");
    QString why;
    std::optional<serverdb::Address> address;
    if (socket.isEmpty()) {
        why = qEnvironmentVariable("LUMAREL_BENCH_PGFAILED");
        if (why.isEmpty())
            why = QStringLiteral("no database server (LUMAREL_BENCH_PGHOST names none; "
                                 "scripts/bench.sh starts one)");
    } else {
        serverdb::Address a;
        a.host = socket;
        a.database = QStringLiteral("postgres");
        a.user = QStringLiteral("postgres");
        try {
            const sql::Connection postgres = serverdb::connect(a, QStringLiteral("setup"));
            sql::execUnprepared(
                postgres.database(),
                QStringLiteral("drop database if exists lumarel_bench with (force)"));
            sql::execUnprepared(postgres.database(),
                                QStringLiteral("create database lumarel_bench"));
            a.database = QStringLiteral("lumarel_bench");
            address = a;
        } catch (const AppError &e) {
            why = e.message();
        }
    }
    if (!address) {
        const QString text = QStringLiteral("Server rows left out: %1").arg(why);
        std::fprintf(stderr, "%s\n", qPrintable(text));
        *skipped += (skipped->isEmpty() ? QString() : QStringLiteral("\n")) + text;
    }
    return address;
}

// Adding 20 phone photos to a report: the batch against the same decoding, scaling and
// encoding done plainly on as many threads, and the longest the window went unpainted.
QList<Result> measurePhotos()
{
    std::fprintf(stderr, "phone photos\n");
    const PhotoBatchTimes t = measurePhotoBatch(phonePhotos(20), 3);
    Result batch;
    batch.operation = QStringLiteral("add 20 phone photos (4000 × 3000 JPEG), prepared");
    batch.median = t.batchMs;
    batch.limit = t.limitMs;
    batch.goal = Result::AtMost;
    batch.bound = 6000;
    Result gap;
    gap.operation = QStringLiteral("add 20 phone photos: longest gap between paints");
    gap.median = t.longestGapMs;
    gap.goal = Result::AtMost;
    gap.bound = 100;
    for (const Result &r : {batch, gap})
        std::fprintf(stderr, "  %-36s %10s  limit %s\n", qPrintable(r.operation),
                     qPrintable(number(r.median, r.unit)), qPrintable(number(r.limit, r.unit)));
    std::fprintf(stderr, "  %d paints during the slowest batch\n", t.paints);
    return {batch, gap};
}

QList<Result> measurePhotoYear(const QString &work)
{
    std::fprintf(stderr, "10,000 reports with 10 photos each\n");
    Bench bench(work, false, QString());
    return bench.runPhotoYear(10000, photoYearDatabase(10000, 10));
}

// Every measurement: start-up, config.ini, then each size, then the server rows (alone with
// --only server). Throws on a failure of the run.
QList<Result> measureAll(const QStringList &args, const QList<int> &sizes, QString *skipped)
{
    QList<Result> results;
    QTemporaryDir work(cacheDir() + QStringLiteral("/run-XXXXXX"));
    if (!work.isValid()) throw std::runtime_error("cannot make a work folder in the cache folder");
    const int profileAt = int(args.indexOf(QStringLiteral("--profile")));
    const QString profile = profileAt > 0 ? args.value(profileAt + 1) : QString();
    if (only(args, "foreign")) return measureForeign(work.path(), sizes, profile);
    if (only(args, "photos")) return measurePhotos() + measurePhotoYear(work.path());
    if (onlyServer(args)) {
        if (const auto address = benchServer(skipped)) {
            for (int size : sizes) {
                Bench bench(work.path(), false, profile);
                results << bench.runServer(size, *address);
            }
        }
        return results;
    }
    std::fprintf(stderr, "start-up\n");
    const bool profiling = args.contains(QStringLiteral("--profile"));
    Result startup;
    startup.operation = QStringLiteral("start-up to the shown main window");
    const QString startupDir = appDirIn(work.path()); // the first start makes its folders
    startup.median = profiling ? NAN : medianOf(5, [&] {
        return childProcessMs({QStringLiteral("--startup"), startupDir});
    });
    startup.limit =
        profiling ? NAN
                  : medianOf(5, [&] { return childProcessMs({QStringLiteral("--startup-bare")}); });
    results << startup;
    results << configIni(work.path());
    results << measurePhotos();
    for (int size : sizes) {
        const QString cached = reportDatabase(size);
        std::fprintf(stderr, "%d reports (%s, %.0f MB)\n", size, qPrintable(cached),
                     QFileInfo(cached).size() / 1048576.0);
        Bench bench(work.path(), size == sizes.last(), profile);
        if (size == sizes.last() && sizes.size() > 1)
            bench.compareMovesWith(sizes.first(), reportDatabase(sizes.first()));
        results << bench.run(size, cached);
    }
    results << measureForeign(work.path(), sizes, profile);
    if (sizes.contains(10000)) results << measurePhotoYear(work.path());
    if (const auto address = benchServer(skipped)) {
        for (int size : sizes) {
            Bench bench(work.path(), false, profile);
            results << bench.runServer(size, *address);
        }
    }
    return results;
}

// The table; whether every goal was met.
bool printTable(const QList<Result> &results, const QString &skipped)
{
    bool allMet = true;
    std::printf("\n| operation | reports | median | limit | ratio | goal | ok "
                "|\n|---|---:|---:|---:|---:|---|---|\n");
    for (const Result &r : results) {
        const bool ok = r.ok();
        allMet = allMet && ok;
        std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", qPrintable(r.operation),
                    r.size ? qPrintable(QString::number(r.size)) : "-",
                    qPrintable(number(r.median, r.unit)), qPrintable(number(r.limit, r.unit)),
                    qPrintable(number(r.ratio())), qPrintable(r.goalText()),
                    r.hasGoal() ? (ok ? "yes" : "**NO**") : "");
    }
    if (!skipped.isEmpty()) std::printf("\n%s\n", qPrintable(skipped));
    std::printf("\n%s\n", allMet ? "Every goal met." : "Goals missed (marked NO).");
    return allMet;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args.at(1) == QLatin1String("--startup"))
        return startupMode(args.at(2), false);
    if (args.size() >= 2 && args.at(1) == QLatin1String("--startup-bare"))
        return startupMode(QString(), true);
    if (args.size() >= 4 && args.at(1) == QLatin1String("--memory"))
        return memoryMode(args.at(2), args.at(3));
    if (args.size() >= 3 && args.at(1) == QLatin1String("--statistics"))
        return statisticsMode(args.at(2));
    if (args.size() >= 3 && args.at(1) == QLatin1String("--dump-statistics"))
        return dumpStatisticsMode(args.at(2), args.value(3, QStringLiteral("-")));

    QString skipped;
    const QList<int> sizes = chosenSizes(args, &skipped);
    setUpLikeTheProgram();
    if (args.contains(QStringLiteral("--generate"))) {
        for (int size : sizes) {
            std::printf("%s\n", qPrintable(reportDatabase(size)));
            std::printf("%s\n", qPrintable(foreignDatabase(size)));
            if (size == 100000) std::printf("%s\n", qPrintable(manyAppraisersDatabase(size)));
        }
        return 0;
    }
    QList<Result> results;
    try {
        results = measureAll(args, sizes, &skipped);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "lumarel_bench: %s\n", e.what());
        return 2;
    }
    return printTable(results, skipped) ? 0 : 1;
}
