/*
 * Runs the steps around the first window that need no window themselves. These are the
 * process-wide Qt set-up (name, Chinese locale and Qt translations, fonts, icons, style, wheel
 * guard, painting while busy), the choice between a self-contained and an installed folder layout,
 * the options from config.ini, the working folders, the clearing of stale temporary files, and the
 * sample year at a first start. PrepareApplication needs the QApplication to exist, because the
 * translator is parented to it. EnsureWorkingDirectories compares against appState().resourcePath,
 * so the resource folder must already be in the app state.
 */
#include "StartUp.h"

#include "AppState.h"
#include "FileReason.h"
#include "Fonts.h"
#include "FrameCacheStyle.h"
#include "Guard.h"
#include "Icons.h"
#include "IniFile.h"
#include "InputFilters.h"
#include "Prompter.h"
#include "Responsive.h"
#include "SafeFile.h"
#include "SampleYear.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTranslator>

#include <cerrno>
#include <sys/stat.h>

namespace startup {

void KeepWindowsPainting()
{
    // Only events other than user input are processed, so windows repaint during the work but
    // clicks and keys wait, and the user cannot start a second action halfway through the first.
    responsive::setHandler(
        [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
}

void PrepareApplication()
{
    // The application's own title, without the version.
    QCoreApplication::setApplicationName(AppTitle());
    InstallChineseTranslations();
    installFontSubstitutions();
    QFont font(QStringLiteral("宋体"));
    font.setPointSize(9);
    // setFamilies gives the order in which faces are tried, so where 宋体 is missing the Noto CJK
    // faces still draw the Chinese text.
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("Noto Serif CJK SC"),
                      QStringLiteral("Noto Sans CJK SC")});
    QApplication::setFont(font);
    icons::install();
    FrameCacheStyle::install();
    WheelGuard::install();
    KeepWindowsPainting();
}

bool InstallChineseTranslations()
{
    // The default locale is set on every call, even when the translator is already there, so
    // number and date formats follow it each time.
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(chinese);
    // Once per process: the translator lives as long as the application.
    static QTranslator *translator = nullptr;
    // A second call loads nothing; after a failed load the pointer stays null and a later call
    // tries again.
    if (translator) return true;
    auto *t = new QTranslator(QCoreApplication::instance());
    // Looks in Qt's own translations folder for qtbase followed by the locale's names joined with
    // '_'. On failure the translator is deleted and never installed.
    if (!t->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    translator = t;
    return true;
}

ProgramFolders ChooseProgramFolders(const QString &programDir, const QString &userDataDir,
                                    bool programDirWritable)
{
    // The install puts the read-only files in <prefix>/share/lumarel beside <prefix>/bin.
    const QString installed =
        QDir::cleanPath(programDir + QLatin1Char('/') + QStringLiteral(LUMAREL_SHARE_FROM_BIN));
    // An install found beside the executable wins even when the program folder is writable: config
    // goes to userDataDir and resources are read from the share folder.
    if (QFileInfo(installed + QStringLiteral("/Resource")).isDir()) return {userDataDir, installed};
    // There is no install, but the program folder cannot be written, so the working files move to
    // userDataDir while resources stay beside the executable.
    if (!programDirWritable) return {userDataDir, programDir};
    return {programDir, programDir};
}

ProgramFolders ChooseProgramFolders(const QString &programDir)
{
    const QString userData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                             QStringLiteral("/lumarel");
    return ChooseProgramFolders(programDir, userData, QFileInfo(programDir).isWritable());
}

void ReadOptions()
{
    const IniFile ini(appState().configPath());
    AppOptions &o = appState().options;
    // Each value falls back to its default (5, true, true) when the key or the file is missing.
    o.autoSaveTime = ini.readInteger(QStringLiteral("Commond"), QStringLiteral("AutoSaveTime"), 5);
    o.autoOpenItem = ini.readBool(QStringLiteral("Commond"), QStringLiteral("AutoOpenItem"), true);
    o.isPrintSoftMess =
        ini.readBool(QStringLiteral("Misc"), QStringLiteral("IsPrintSoftMess"), true);
}

bool EnsureWorkingDirectories(const QString &appDir)
{
    // The user's data folder of an installed program may not exist yet, nor its parents.
    if (!QFileInfo(appDir).isDir() && !QDir().mkpath(appDir)) {
        // errno is read straight after the failing call, before building the message can change
        // it.
        const int err = errno;
        prompter().error(QStringLiteral("不能创建文件夹 %1：%2")
                             .arg(QDir::toNativeSeparators(appDir), filereason::ofErrno(err)));
        return false;
    }
    const QString resources = appDir + QStringLiteral("/Resource");
    for (const QString &name : workingDirectoryNames()) {
        const QString path = appDir + QLatin1Char('/') + name;
        if (QFileInfo(path).isDir()) continue;
        // Resource is made only when resourcePath says it is read from appDir; an installed
        // program's path points elsewhere.
        if (path == resources && appState().resourcePath(QStringLiteral("Resource")) != resources)
            continue; // an installed program reads its clause database from the install
        // ::mkdir makes one level, which is enough because appDir exists by now, and it leaves the
        // reason in errno; the 0777 mode is reduced by the umask.
        if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0) {
            const int err = errno;
            prompter().error(QStringLiteral("不能创建文件夹 %1：%2")
                                 .arg(QDir::toNativeSeparators(path), filereason::ofErrno(err)));
            return false;
        }
    }
    return true;
}

int RemoveStaleTemporaryFiles(const QString &appDir)
{
    QStringList folders;
    for (const char *name : {"Data", "Temp", "Backup", "Template"})
        folders << appDir + QLatin1Char('/') + QLatin1String(name);
    // The folder of the database used last, which Save As and the batch export also write into.
    const QString last =
        IniFile(appDir + QStringLiteral("/config.ini"))
            .readString(QStringLiteral("Commond"), QStringLiteral("OpenFileName"), QString());
    // An empty name has no folder, and a name containing "://" is not treated as a local path.
    if (!last.isEmpty() && !last.contains(QLatin1String("://")))
        folders << QFileInfo(last).absolutePath();
    // The last database usually lies in Data, so without this the same folder would be scanned
    // twice.
    folders.removeDuplicates();
    int removed = 0;
    for (const QString &folder : folders) {
        // A folder that does not exist is skipped rather than counted as an error.
        if (QFileInfo(folder).isDir()) removed += SafeFile::removeStale(folder);
    }
    return removed;
}

void OfferSampleYear(const QString &appDir)
{
    guardedWithReason(
        [&] {
            const QString sample = sampleyear::makeAtFirstStart(appDir);
            // An empty result means no sample was made, and config.ini is left as it was.
            if (sample.isEmpty()) return;
            // This is written before the main window is shown, so the show that opens the last
            // database opens the sample.
            IniFile(appDir + QStringLiteral("/config.ini"))
                .writeString(QStringLiteral("Commond"), QStringLiteral("OpenFileName"), sample);
        },
        QStringLiteral("建立示例鉴定报告文件错误!"));
}

} // namespace startup
