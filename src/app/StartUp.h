#pragma once

#include <QString>

// Start-up steps that need no window.
namespace startup {

// Where the program keeps its files.
struct ProgramFolders
{
    QString appDir;      // config.ini and the working folders
    QString resourceDir; // the files installed with the program: Resource, the manual
};

// The program's folders, given the folder of the executable. A program that runs where it was
// built or unpacked (a writable folder without an install beside it) keeps everything in its
// own folder. An installed one (its share folder holds Resource, or its folder cannot be
// written) keeps config.ini and the working folders in userDataDir and reads its resources
// from the install.
ProgramFolders ChooseProgramFolders(const QString &programDir, const QString &userDataDir,
                                    bool programDirWritable);
// The same for this user and this file system; userDataDir is XDG_DATA_HOME/lumarel.
ProgramFolders ChooseProgramFolders(const QString &programDir);

// The three options from AppDir/config.ini into appState().options.
void ReadOptions();
// Makes sure appDir and, under it, Data, Backup, Template, Temp and Resource exist, in that
// order; Resource only where the clause database is read from. The first one that cannot be
// made is reported (with the system's reason) and the rest are not attempted. Returns false
// then.
bool EnsureWorkingDirectories(const QString &appDir);
// Removes the temporary files a write of this program left behind when it was ended (a Save As
// killed halfway leaves one as large as the database) from the folders it writes into: Data,
// Temp, Backup, Template and the folder of the database used last. A file whose writer still
// holds its lock is left alone. Returns how many were removed.
int RemoveStaleTemporaryFiles(const QString &appDir);
// At a first start (no database opened before, none in Data), makes the sample year and names
// it in config.ini as the database to open. A failure is told with its reason.
void OfferSampleYear(const QString &appDir);

// Makes Chinese the language of Qt's own texts (buttons, file dialogs, context and window menus)
// and of number and date formats. Returns false when Qt's translations are not installed.
bool InstallChineseTranslations();

// Lets the windows paint (every event but the user's input) while long work runs on the UI
// thread and calls responsive::tick().
void KeepWindowsPainting();

// The application-wide set-up the program (and anything timing it) makes before its first
// window: name, Chinese texts, fonts, icons, painting while busy.
void PrepareApplication();

} // namespace startup
