#include "MainForm.h"

#include "Guard.h"
#include "PageSetup.h"
#include "Preview.h"
#include "Print.h"

TFrm_Preview *TMainForm::previewWindow() const
{
    return m_preview.data();
}

PrintReport *TMainForm::activePrintReport()
{
    TfrmChildWin *child = activeChild();
    if (!child) return nullptr;
    m_printReport.setChild(child);
    return &m_printReport;
}

void TMainForm::connectPrintCommands()
{
    const PrintReportLookup lookup = [this] { return activePrintReport(); };
    connect(m_cmd.Actn_FilePrint, &QAction::triggered, this,
            [this] { FilePrint(activePrintReport()); });
    connect(m_cmd.Actn_FileExportPdf, &QAction::triggered, this,
            [this] { ExportPdf(activePrintReport()); });
    connect(m_cmd.Actn_FilePreview, &QAction::triggered, this, [this, lookup] {
        if (!activeChild()) return;
        // The page files are shared: one preview at a time shows them.
        if (m_preview) m_preview->close();
        m_preview = TFrm_Preview::openPreview(lookup, this);
    });
    connect(m_cmd.Actn_FilePageSetup, &QAction::triggered, this, [this, lookup] {
        if (!activeChild()) return;
        guarded([&] {
            TFrm_PageSetup dialog(lookup, this);
            if (m_preview)
                connect(&dialog, &TFrm_PageSetup::pageSettingsAccepted, m_preview.data(),
                        &TFrm_Preview::pageSettingsAccepted);
            dialog.exec();
        });
    });
}
