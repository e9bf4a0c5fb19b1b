#pragma once

#include <QString>

// The process-wide values of the program: its folder, title and options, and the few flags the
// windows share. One home for each; nothing else keeps copies.
QString AppTitle();   // "Lumarel房屋安全鉴定管理系统"
QString AppVersion(); // " 1.5"

struct AppOptions
{
    int autoSaveTime = 5;        // [Commond] AutoSaveTime, minutes
    bool autoOpenItem = true;    // [Commond] AutoOpenItem
    bool isPrintSoftMess = true; // [Misc] IsPrintSoftMess
};

struct AppState
{
    // Folder of config.ini and the working folders, no trailing separator: the program folder,
    // or the user's data folder for an installed program.
    QString appDir;
    // Folder of the read-only files that come with the program (Resource, the manual); empty
    // means appDir.
    QString resourceDir;
    AppOptions options;
    QString currentDatabasePath;
    QString lastPdfFolder; // where the last PDF went, offered for the next one

    QString configPath() const { return appDir + QLatin1String("/config.ini"); }
    QString dirPath(const QString &name) const { return appDir + QLatin1Char('/') + name; }
    QString resourcePath(const QString &name) const
    {
        return (resourceDir.isEmpty() ? appDir : resourceDir) + QLatin1Char('/') + name;
    }
    QString defaultDatabasePath() const
    {
        return appDir + QStringLiteral("/Data/2004年房屋安全鉴定报告.had");
    }
};

AppState &appState();

// Names of the working folders under AppDir, in the order they are made sure of.
const QStringList &workingDirectoryNames();
