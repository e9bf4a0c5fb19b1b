#include "BatchExport.h"

#include "AppError.h"
#include "AppState.h"
#include "Dataset.h"
#include "Guard.h"
#include "Print.h"
#include "Prompter.h"
#include "ReportFile.h"
#include "ReportFormReader.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <QSet>
#include <QStandardPaths>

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
        out.append({i, name});
    }
    return out;
}

Summary exportPdfs(Dataset &reports, const QVector<PlannedFile> &files, const QString &folder,
                   bool replace, const std::function<bool(int done, int total)> &progress)
{
    Summary summary;
    ReportFormReader form;
    const int total = int(files.size());
    for (int done = 0; done < total; ++done) {
        if (progress && !progress(done, total)) {
            summary.stopped = true;
            break;
        }
        const PlannedFile &planned = files.at(done);
        const QString path = QDir(folder).filePath(planned.fileName);
        if (!replace && QFileInfo::exists(path)) {
            ++summary.skipped;
            continue;
        }
        try {
            reports.moveTo(planned.position);
            form.read(reports);
            const ReportEntries entries = form.entries();
            WriteReportPdf(path, entries.labedtAddress2, form.pageSettings(), entries);
            ++summary.exported;
        } catch (const std::exception &e) {
            summary.failures << QStringLiteral("%1：%2").arg(planned.fileName, failureText(e));
        }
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

void exportReportsAsPdfs(QWidget *parent, const QString &databasePath,
                         const std::optional<reportquery::Criteria> &query)
{
    Prompter::FileRequest request;
    request.title = QStringLiteral("选择存放PDF文件的文件夹");
    request.directory = appState().lastPdfFolder;
    if (request.directory.isEmpty() || !QFileInfo(request.directory).isDir())
        request.directory = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString folder = prompter().folderName(request);
    if (folder.isEmpty()) return;
    if (!QFileInfo(folder).isDir())
        throw AppError(QStringLiteral("文件夹 %1 不存在。").arg(QDir::toNativeSeparators(folder)));
    appState().lastPdfFolder = folder;

    // The reports as the window shows them, read through a connection of this command's own.
    ReportFile source(databasePath);
    source.choose(query);
    Dataset &reports = source.reports();
    reports.open();
    if (reports.isEmpty()) {
        prompter().information(QStringLiteral("没有可以导出的鉴定报告。"));
        return;
    }
    const QVector<PlannedFile> files = plannedFiles(reports);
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

    QProgressDialog progress(QStringLiteral("正在导出PDF ..."), QStringLiteral("停止"), 0,
                             int(files.size()), parent);
    progress.setWindowTitle(QStringLiteral("批量导出PDF"));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(300);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    const Summary summary =
        exportPdfs(reports, files, folder, replace, [&progress](int done, int total) {
            progress.setValue(done);
            progress.setLabelText(QStringLiteral("正在导出PDF：%1 / %2").arg(done).arg(total));
            QCoreApplication::processEvents(
                progress.isVisible() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
            return !progress.wasCanceled();
        });
    progress.close();
    if (summary.failures.isEmpty())
        prompter().information(summaryText(summary));
    else
        prompter().warning(summaryText(summary));
}

} // namespace batch
