#include "BatchExport.h"

#include "AppError.h"
#include "AppState.h"
#include "Clock.h"
#include "Dataset.h"
#include "GradingSheetOf.h"
#include "Guard.h"
#include "PageSettings.h"
#include "Print.h"
#include "Prompter.h"
#include "Report.h"
#include "ReportGrading.h"
#include "ReportPhotos.h"
#include "ReportSource.h"
#include "Responsive.h"
#include "Sql.h"
#include "WorkProgress.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace batch {

QVector<PlannedFile> plannedFiles(Dataset &reports)
{
    QVector<PlannedFile> out;
    QSet<QString> taken; // file names compare without case on some disks: never two alike
    for (int i = 0; i < reports.recordCount(); ++i) {
        reports.moveTo(i);
        const QString base =
            pdfFileNameFor(reports.text(QStringLiteral("FileNo")).trimmed() + QLatin1Char(' ') +
                           reports.text(QStringLiteral("Address")).trimmed());
        QString name = base + QStringLiteral(".pdf");
        for (int n = 2; taken.contains(name.toLower()); ++n)
            name = QStringLiteral("%1 (%2).pdf").arg(base).arg(n);
        taken.insert(name.toLower());
        out.append({i, reports.currentRowId(), name});
    }
    return out;
}

namespace {

// A report to be read, drawn and written by one of the threads.
struct Job
{
    int file = 0; // index in the planned files
    QString path;
    qint64 rowId = -1;
};

// What every thread reads and draws reports with.
struct Reading
{
    ReportPlace place;
    PageSettings pageDefaults; // config.ini is read on the window's thread only
    QDate today;               // for a report without a readable date
    bool softwareLine = true;  // the option, read on the window's thread
    int photosPerPage = 2;     // page setup's choice, from config.ini as well
};

// A report's photos with their bytes, read through the thread's connection; a report without
// photos costs the one look at its list.
QList<PrintedPhoto> storedPhotos(const QSqlDatabase &db, qint64 rowId)
{
    const reportphotos::Photos photos = reportphotos::load(db, rowId);
    if (photos.isEmpty()) return {};
    return printedPhotos(photos, [&db](const reportphotos::Photo &photo) {
        return reportphotos::image(db, photo.id);
    });
}

// The threads that read the reports, draw their PDFs and write them, each through a connection
// and on a PDF device of its own: the window's thread only hands out the jobs. A few jobs wait
// at most, so memory stays small.
class PdfWriters
{
public:
    PdfWriters(int files, Reading reading) : m_reading(std::move(reading)), m_failures(files)
    {
        const int count = qBound(1, QThread::idealThreadCount(), 8);
        for (int i = 0; i < count; ++i)
            m_devices.push_back(NewPdfDevice()); // Qt's printer is made on this thread
        for (const std::unique_ptr<PrintDevice> &device : m_devices)
            m_threads.emplace_back([this, d = device.get()] { work(*d); });
    }
    ~PdfWriters() { finish(false); }
    PdfWriters(const PdfWriters &) = delete;
    PdfWriters &operator=(const PdfWriters &) = delete;

    // Whether another job may be handed over now.
    bool hasRoom()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_jobs.size() < 2 * m_devices.size();
    }
    // Waits a moment for something to change (room, a file done).
    void waitAWhile()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(30));
    }
    void add(Job job)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.push_back(std::move(job));
            ++m_added;
        }
        m_changed.notify_all();
    }
    // Files the threads have finished, written or failed.
    int done()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_done;
    }
    bool allDone()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_done == m_added;
    }
    // Ends the threads: after the waiting jobs, or (drop) after the files being written now.
    void finish(bool dropWaiting)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = true;
            if (dropWaiting) m_jobs.clear();
        }
        m_changed.notify_all();
        for (std::thread &t : m_threads)
            if (t.joinable()) t.join();
    }
    // Why each file failed (empty where it was written); complete after finish().
    const QStringList &failures() const { return m_failures; }
    int written() const { return m_written; }

private:
    // The job's report read through the thread's connection, drawn and written.
    void write(PrintDevice &device, sql::Connection &connection, const Job &job)
    {
        if (!connection.isValid()) connection = m_reading.place.connect(QStringLiteral("batchpdf"));
        const std::optional<Report> report =
            readReportAt(connection.name(), job.rowId, [this] { return m_reading.pageDefaults; });
        // Deleted elsewhere since the list was read: no empty report is written for it.
        if (!report) throw AppError(QStringLiteral("这份报告已被删除，没有导出。"));
        ReportEntries entries = printableEntries(*report, m_reading.today);
        entries.softwareLine = m_reading.softwareLine;
        // A report graded by the 2016 method gets its calculation pages after the form.
        entries.gradingSheet = gradingSheetOfStored(report->grading, entries.areaSum);
        // And its photos after that.
        entries.photos = storedPhotos(connection.database(), job.rowId);
        entries.photosPerPage = m_reading.photosPerPage;
        const QString title = entries.address;
        WriteReportPdf(device, job.path, title, report->page, entries);
    }

    void work(PrintDevice &device)
    {
        responsive::yieldToWindows();
        sql::Connection connection; // made on this thread, with its first job
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [this] { return m_closed || !m_jobs.empty(); });
                if (m_jobs.empty()) return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            m_changed.notify_all();
            QString failure;
            {
                MessageLog log; // no dialog on this thread: its messages become the reason
                try {
                    write(device, connection, job);
                } catch (const std::exception &e) {
                    failure = (log.messages() + QStringList{failureText(e)}).join(QLatin1Char(' '));
                }
            }
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                if (failure.isEmpty())
                    ++m_written;
                else
                    m_failures[job.file] = failure;
                ++m_done;
            }
            m_changed.notify_all();
        }
    }

    const Reading m_reading;
    std::vector<std::unique_ptr<PrintDevice>> m_devices;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;
    bool m_closed = false;
    int m_added = 0;
    int m_done = 0;
    int m_written = 0;
    QStringList m_failures;
};

} // namespace

Summary exportPdfs(const ReportPlace &place, const QVector<PlannedFile> &files,
                   const QString &folder, bool replace,
                   const std::function<bool(int done, int total)> &progress)
{
    Summary summary;
    const int total = int(files.size());
    PdfWriters writers(total, {place, LoadPageDefaults(), appClock().now().date(),
                               appState().options.isPrintSoftMess, LoadPhotosPerPage()});
    int handled = 0; // skipped
    const auto goOn = [&] { return !progress || progress(writers.done() + handled, total); };
    for (int i = 0; i < total && !summary.stopped; ++i) {
        while (!writers.hasRoom() && !summary.stopped) {
            writers.waitAWhile();
            summary.stopped = !goOn();
        }
        if (summary.stopped || !goOn()) {
            summary.stopped = true;
            break;
        }
        const PlannedFile &planned = files.at(i);
        const QString path = QDir(folder).filePath(planned.fileName);
        if (!replace && QFileInfo::exists(path)) {
            ++summary.skipped;
            ++handled;
            continue;
        }
        writers.add({i, path, planned.rowId});
    }
    while (!summary.stopped && !writers.allDone()) {
        writers.waitAWhile();
        summary.stopped = !goOn();
    }
    writers.finish(summary.stopped); // a stop keeps the files being written, whole
    summary.exported = writers.written();
    for (int i = 0; i < total; ++i) {
        const QString &why = writers.failures().at(i);
        if (!why.isEmpty())
            summary.failures << QStringLiteral("%1：%2").arg(files.at(i).fileName, why);
    }
    if (progress && !summary.stopped) progress(total, total);
    return summary;
}

QString summaryText(const Summary &summary)
{
    QString text = summary.stopped ? QStringLiteral("批量导出PDF已停止。") : QString();
    text += QStringLiteral("导出 %1 份，跳过 %2 份（文件已存在），失败 %3 份。")
                .arg(summary.exported)
                .arg(summary.skipped)
                .arg(summary.failures.size());
    if (!summary.failures.isEmpty()) {
        const QStringList shown = summary.failures.mid(0, 10);
        text += QStringLiteral("\n\n") + shown.join(QLatin1Char('\n'));
        if (summary.failures.size() > shown.size())
            text +=
                QStringLiteral("\n……另有 %1 份失败。").arg(summary.failures.size() - shown.size());
    }
    return text;
}

void exportReportsAsPdfs(QWidget *parent, const ReportPlace &place,
                         const std::optional<reportquery::Criteria> &query)
{
    Prompter::FileRequest request;
    request.title = QStringLiteral("选择存放PDF文件的文件夹");
    request.directory = outputFolder();
    const QString folder = prompter().folderName(request);
    if (folder.isEmpty()) return;
    if (!QFileInfo(folder).isDir())
        throw AppError(QStringLiteral("文件夹 %1 不存在。").arg(QDir::toNativeSeparators(folder)));
    appState().lastPdfFolder = folder;

    // The reports as the window shows them, read through a connection of this command's own.
    std::unique_ptr<ReportSource> source = place.open();
    source->choose(query);
    Dataset &reports = source->reports();
    reports.open();
    if (reports.isEmpty()) {
        prompter().information(QStringLiteral("没有可以导出的鉴定报告。"));
        return;
    }
    const QVector<PlannedFile> files = plannedFiles(reports);
    source.reset(); // the threads read the reports through connections of their own
    int existing = 0;
    for (const PlannedFile &f : files)
        existing += QFileInfo::exists(QDir(folder).filePath(f.fileName)) ? 1 : 0;
    bool replace = false;
    if (existing > 0) {
        const Prompter::Button answer = prompter().question(
            QStringLiteral(
                "文件夹中已有 %1 个同名的PDF文件。\n选“是”替换它们，选“否”保留它们并跳过这些报告。")
                .arg(existing),
            Prompter::Yes | Prompter::No | Prompter::Cancel, Prompter::No);
        if (answer == Prompter::Cancel) return;
        replace = answer == Prompter::Yes;
    }

    WorkProgress progress(parent, QStringLiteral("正在导出PDF ..."), QStringLiteral("停止"),
                          int(files.size()), QStringLiteral("批量导出PDF"));
    const Summary summary =
        exportPdfs(place, files, folder, replace, [&progress](int done, int total) {
            return progress.step(done, QStringLiteral("正在导出PDF：%1 / %2").arg(done).arg(total));
        });
    progress.close();
    if (summary.failures.isEmpty())
        prompter().information(summaryText(summary));
    else
        prompter().warning(summaryText(summary));
}

} // namespace batch
