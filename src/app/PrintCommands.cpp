/*
 * Wires the main window's print, PDF export, preview, batch PDF, register, statistics and
 * page-setup actions to the active report window. Print, export and page setup all go through
 * activePrintReport, which points the one shared PrintReport member at the active child. The
 * preview gets a lookup closure instead of a fixed report, so it fetches the report itself each
 * time. Commands that read what is stored save the child first and do nothing when there is no
 * child, it is unbound, or saving fails.
 */
#include "MainWindow.h"

#include "BatchExport.h"
#include "Guard.h"
#include "PageSetupDialog.h"
#include "PreviewWindow.h"
#include "Print.h"
#include "ReportRegister.h"
#include "ReportWindow.h"
#include "StatisticsWindow.h"

PreviewWindow *MainWindow::previewWindow() const
{
    // Hands out the preview pointer without passing ownership; it is replaced each time a preview
    // is opened.
    return m_preview.data();
}

// Returns null when no report window is active; otherwise the same m_printReport object each time,
// re-pointed at whichever child is active at this call.
PrintReport *MainWindow::activePrintReport()
{
    ReportWindow *child = activeChild();
    if (!child) return nullptr;
    m_printReport.setChild(child);
    return &m_printReport;
}

void MainWindow::connectPrintCommands()
{
    // Each call of the closure runs activePrintReport again, so whoever holds it sees the child
    // active at that moment.
    const PrintReportLookup lookup = [this] { return activePrintReport(); };
    connect(m_cmd.Actn_FilePrint, &QAction::triggered, this,
            [this] { FilePrint(activePrintReport()); });
    connect(m_cmd.Actn_FileExportPdf, &QAction::triggered, this,
            [this] { ExportPdf(activePrintReport()); });
    connect(m_cmd.Actn_FilePreview, &QAction::triggered, this, [this, lookup] {
        if (!activeChild()) return;
        // The page files are shared: one preview at a time shows them.
        if (m_preview) m_preview->close();
        // The new window replaces the closed one in m_preview; the page-setup command reaches the
        // preview through this member.
        m_preview = PreviewWindow::openPreview(lookup, this);
    });
    connect(m_cmd.actnFileBatchPdf, &QAction::triggered, this, [this] {
        ReportWindow *child = activeChild();
        // Each file shows the report as stored: the shown report's edits are stored first.
        if (!child || !child->isBound() || !child->save()) return;
        guardedWithReason(
            [&] { batch::exportReportsAsPdfs(this, child->place(), child->shownQuery()); },
            QStringLiteral("批量导出PDF错误!"));
    });
    connect(m_cmd.actnRecordRegister, &QAction::triggered, this, [this] {
        ReportWindow *child = activeChild();
        if (!child || !child->isBound() || !child->save()) return;
        guarded(
            [&] {
                // Only the query of the shown report is set, so the register lists exactly the
                // records that report's query selects.
                stats::Scope scope;
                scope.query = child->shownQuery();
                const ReportPlace place = child->place();
                // The connection lives only until the end of this lambda; the register lines are
                // fully read before it closes, and the window gets them as data.
                const sql::Connection connection = place.connect(QStringLiteral("register"));
                auto *window = new RegisterWindow(
                    stats::registerLines(connection.database(), scope), place.name(), this);
                window->show();
            },
            QStringLiteral("打印登记簿错误!"));
    });
    connect(m_cmd.actnRecordStatistics, &QAction::triggered, this, [this] {
        ReportWindow *child = activeChild();
        // The figures are counted from what is stored: the shown report's edits are stored first.
        if (!child || !child->isBound() || !child->save()) return;
        // The statistics window is given only the place and query and reads the figures itself; it
        // is parented to the main window.
        auto *window = new StatisticsWindow(child->place(), child->shownQuery(), this);
        window->show();
    });
    connect(m_cmd.Actn_FilePageSetup, &QAction::triggered, this, [this] {
        // Page setup edits the shared print report, so without an active child there is nothing to
        // set up.
        PrintReport *report = activePrintReport();
        if (!report) return;
        guarded([&] {
            // An open preview shows the new settings at once.
            if (PageSetupDialog::editReport(*report, this) && m_preview)
                m_preview->pageSettingsAccepted();
        });
    });
}
