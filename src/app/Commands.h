#pragma once

#include <QList>

class QAction;

// Every command of the main window, created with the menus. The members carry the commands'
// object names, so code and tests say the same thing.
struct MainCommands
{
    // File
    QAction *Actn_FileNew = nullptr;
    QAction *Actn_FileOpen = nullptr;
    QAction *actnFileConnectServer = nullptr;
    QAction *actnFileImportServer = nullptr;
    QAction *Actn_FileClose = nullptr;
    QAction *Actn_FileSave = nullptr;
    QAction *Actn_FileSaveAs = nullptr;
    QAction *Actn_FileSaveAsTemplate = nullptr;
    QAction *Actn_FilePageSetup = nullptr;
    QAction *Actn_FilePreview = nullptr;
    QAction *Actn_FilePrint = nullptr;
    QAction *Actn_FileExportPdf = nullptr;
    QAction *actnFileBatchPdf = nullptr;
    QAction *Actn_FileExit = nullptr;
    // Edit
    QAction *EditUndo1 = nullptr;
    QAction *EditCut1 = nullptr;
    QAction *EditCopy1 = nullptr;
    QAction *EditPaste1 = nullptr;
    QAction *EditSelectAll1 = nullptr;
    QAction *actnEditInsertCharacter = nullptr;
    QAction *actnEditBrowser = nullptr;
    QAction *actnEditFind = nullptr;
    // View
    QAction *Actn_ViewTools = nullptr;
    QAction *Actn_ViewStatus = nullptr;
    QAction *actnBrowser = nullptr;
    QAction *actnView0 = nullptr;
    QAction *actnView1 = nullptr;
    QAction *actnView2 = nullptr;
    QAction *actnView3 = nullptr; // the site photos
    // Reports
    QAction *Actn_RecordAppend = nullptr;
    QAction *Actn_RecordInsert = nullptr;
    QAction *Actn_RecordDelete = nullptr;
    QAction *Actn_RecordSaveAsTemplate = nullptr;
    QAction *Actn_RecordInstead = nullptr;
    QAction *Actn_RecordFirst = nullptr;
    QAction *Actn_RecordPrior = nullptr;
    QAction *Actn_RecordNext = nullptr;
    QAction *Actn_RecordLast = nullptr;
    QAction *actnRecordCalcu = nullptr;
    QAction *actnRecordStatistics = nullptr;
    QAction *actnRecordRegister = nullptr;
    QAction *actnRecordHistory = nullptr;
    // Options
    QAction *Actn_OptionConfig = nullptr;
    QAction *actnOptionCalcu = nullptr;
    // Window
    QAction *Actn_WindowCascade = nullptr;
    QAction *Actn_WindowTileHorizontal = nullptr;
    QAction *Actn_WindowTileVertical = nullptr;
    QAction *Actn_WindowMinimizeAll = nullptr;
    QAction *Actn_WindowArrangeAll = nullptr;
    QAction *actnArrangeChildWin = nullptr;
    QAction *actnActiveChildWin = nullptr;
    // Help
    QAction *actnHelpManual = nullptr;
    QAction *HelpEmail = nullptr;
    QAction *actnHelpProductsList = nullptr;
    QAction *HelpAbout1 = nullptr;

    // The commands that work on a report window (the 29 of the command table, the PDF export
    // and the statistics): enabled exactly while one exists.
    QList<QAction *> childCommands() const;
    // The commands that store or delete reports: off in a window of a user who may only read.
    QList<QAction *> writeCommands() const;
};
