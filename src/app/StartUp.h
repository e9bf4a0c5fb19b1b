#pragma once

#include <QString>

// Start-up steps that need no window.
namespace startup {

// The three options from AppDir/config.ini into appState().options.
void ReadOptions();
// Makes sure Data, Backup, Template, Temp and Resource exist under appDir, in that order.
// The first one that cannot be made is reported (with the system's reason) and the rest are
// not attempted. Returns false then.
bool EnsureWorkingDirectories(const QString &appDir);

// Makes Chinese the language of Qt's own texts (buttons, file dialogs, context and window menus)
// and of number and date formats. Returns false when Qt's translations are not installed.
bool InstallChineseTranslations();

// Lets the windows paint (every event but the user's input) while long work runs on the UI
// thread and calls responsive::tick().
void KeepWindowsPainting();

} // namespace startup
