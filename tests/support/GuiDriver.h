#pragma once

#include <QAction>
#include <QStringList>
#include <QWidget>
#include <QtTest>

// Drives the program's commands as a user reaches them: by name, only when they exist and are
// enabled. Header-only so suites that need no widgets do not link them.
namespace gui {

inline QAction *command(const QObject *window, const char *name)
{
    return window->findChild<QAction *>(QString::fromLatin1(name));
}

// Triggers the named command; fails (with the reason in the log) when it is missing or disabled.
[[nodiscard]] inline bool trigger(const QObject *window, const char *name)
{
    QAction *a = command(window, name);
    if (!a) {
        qWarning("command %s does not exist", name);
        return false;
    }
    if (!a->isEnabled()) {
        qWarning("command %s is disabled", name);
        return false;
    }
    a->trigger();
    return true;
}

// The commands that work on a report window, written out here, not taken from the program.
inline const QStringList &reportWindowCommands()
{
    static const QStringList names =
        QStringLiteral(
            "Actn_FileClose Actn_FileSave Actn_FileSaveAs Actn_FileSaveAsTemplate "
            "Actn_FilePageSetup "
            "Actn_FilePreview Actn_FilePrint Actn_FileExportPdf actnBrowser "
            "actnEditInsertCharacter actnEditBrowser actnEditFind "
            "actnView0 actnView1 actnView2 actnView3 Actn_RecordAppend Actn_RecordInsert "
            "Actn_RecordDelete "
            "Actn_RecordSaveAsTemplate Actn_RecordInstead Actn_RecordFirst Actn_RecordPrior "
            "Actn_RecordNext "
            "Actn_RecordLast actnRecordCalcu actnRecordHistory Actn_WindowCascade "
            "Actn_WindowTileHorizontal "
            "Actn_WindowTileVertical "
            "Actn_WindowMinimizeAll Actn_WindowArrangeAll")
            .split(QLatin1Char(' '));
    return names;
}

// Commands that are always enabled, whether a report window is open or not.
inline const QStringList &alwaysEnabledCommands()
{
    static const QStringList names =
        QStringLiteral(
            "Actn_FileNew Actn_FileOpen actnFileConnectServer actnFileImportServer Actn_FileExit "
            "Actn_ViewTools "
            "Actn_ViewStatus "
            "Actn_OptionConfig actnOptionCalcu actnArrangeChildWin actnHelpManual HelpEmail "
            "actnHelpProductsList HelpAbout1")
            .split(QLatin1Char(' '));
    return names;
}

// Names of the checked commands among the given ones.
inline QStringList checkedAmong(const QObject *window, const QStringList &names)
{
    QStringList out;
    for (const QString &n : names) {
        if (auto *a = window->findChild<QAction *>(n); a && a->isChecked()) out << n;
    }
    return out;
}

} // namespace gui
