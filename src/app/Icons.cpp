/*
 * Supplies the program's window icon and the icons of the main window's commands, taking each from
 * the desktop's icon theme and otherwise from drawings bundled as Qt resources. chooseIconTheme,
 * run from install, sets the process-wide theme name that QIcon::hasThemeIcon in themed consults
 * afterwards, so icons looked up after it come from the chosen theme. setCommandIcons maps each
 * command to a freedesktop icon name through themed. No state is kept here beyond that theme name,
 * which QIcon holds.
 */
#include "Icons.h"

#include "Commands.h"

#include <QAction>
#include <QFileInfo>
#include <QGuiApplication>

namespace icons {

QIcon appIcon()
{
    QIcon icon;
    // Eight sizes from 16 to 256 pixels are registered, so Qt can pick a bitmap near the size it
    // draws at instead of scaling one image.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/lumarel/hicolor/%1x%1/apps/lumarel.png").arg(size),
                     QSize(size, size));
    return icon;
}

QIcon themed(const QString &name)
{
    // A theme icon wins outright; the bundled drawings are looked at only when the current theme
    // lacks the name.
    if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    QIcon icon;
    for (int size : {16, 24, 48}) {
        const QString file = QStringLiteral(":/lumarel/fallback/%1/%2.png").arg(size).arg(name);
        // Only sizes present in the resources are added, so a name with no drawing at all leaves
        // the icon null.
        if (QFileInfo::exists(file)) icon.addFile(file, QSize(size, size));
    }
    return icon;
}

void chooseIconTheme()
{
    const QString current = QIcon::themeName();
    // An empty theme name, or the bare hicolor fallback, counts as no theme; any other choice the
    // desktop made stands.
    if (!current.isEmpty() && current != QLatin1String("hicolor")) return;
    // hicolor holds application icons only; these carry the usual action icons in colour.
    for (const char *theme : {"Adwaita", "breeze", "Tango", "oxygen"}) {
        for (const QString &dir : QIcon::themeSearchPaths()) {
            // Themes are tried in the listed order and the first whose index.theme sits under any
            // search path is taken, e.g. a system with only breeze installed gets breeze even
            // though Adwaita is listed first.
            if (QFileInfo::exists(dir + QLatin1Char('/') + QLatin1String(theme) +
                                  QStringLiteral("/index.theme"))) {
                QIcon::setThemeName(QLatin1String(theme));
                return;
            }
        }
    }
}

void install()
{
    chooseIconTheme();
    QGuiApplication::setWindowIcon(appIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("lumarel"));
}

void setCommandIcons(const MainCommands &c)
{
    const std::pair<QAction *, const char *> named[] = {
        {c.Actn_FileNew, "document-new"},
        {c.Actn_FileOpen, "document-open"},
        {c.Actn_FileClose, "window-close"},
        {c.Actn_FileSave, "document-save"},
        {c.Actn_FileSaveAs, "document-save-as"},
        {c.Actn_FilePageSetup, "document-page-setup"},
        {c.Actn_FilePreview, "document-print-preview"},
        {c.Actn_FilePrint, "document-print"},
        {c.Actn_FileExportPdf, "document-export"},
        {c.Actn_FileExit, "application-exit"},
        {c.EditUndo1, "edit-undo"},
        {c.EditCut1, "edit-cut"},
        {c.EditCopy1, "edit-copy"},
        {c.EditPaste1, "edit-paste"},
        {c.EditSelectAll1, "edit-select-all"},
        {c.actnEditInsertCharacter, "insert-text"},
        {c.actnBrowser, "system-file-manager"}, // the panel that lists the database's reports
        {c.Actn_RecordAppend, "list-add"},
        {c.Actn_RecordDelete, "list-remove"},
        {c.Actn_RecordFirst, "go-first"},
        {c.Actn_RecordPrior, "go-previous"},
        {c.Actn_RecordNext, "go-next"},
        {c.Actn_RecordLast, "go-last"},
        {c.actnRecordCalcu, "x-office-spreadsheet"}, // the grade comes from the members' table
        {c.actnRecordStatistics, "x-office-presentation"}, // counts and charts of the year
        {c.actnFileBatchPdf, "document-export"},
        {c.actnRecordRegister, "document-print"},
        {c.Actn_OptionConfig, "preferences-system"},
        {c.actnOptionCalcu, "accessories-calculator"},
        {c.actnHelpManual, "help-browser"},
        {c.HelpEmail, "mail-message-new"},
        {c.actnHelpProductsList, "web-browser"},
        {c.HelpAbout1, "help-about"},
    };
    // Every entry is dereferenced, so this has to run after all these commands have been created.
    for (const auto &[action, name] : named) {
        action->setIcon(themed(QLatin1String(name)));
        // A ticked command keeps its tick mark in the menu; the icon is for the tool bar.
        if (action->isCheckable()) action->setIconVisibleInMenu(false);
    }
}

} // namespace icons
