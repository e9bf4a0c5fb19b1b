#pragma once

#include "SingleInstance.h"

#include <QStringList>

class MainWindow;

// The files named on a command line, as the file manager passes them on a double-click: options
// left out, "file:" addresses and paths relative to the current folder made absolute.
QStringList CommandLineFiles(const QStringList &arguments);

// Opens files (absolute paths) in the running program. Each report database opens in a window
// of its own, so the last one named ends as the active window; one that is open already is
// brought forward instead of opened twice. A missing or foreign file gets the usual open error.
// A report template cannot be opened by itself: the user is told how to use it. Returns what
// became of each file.
QList<SingleInstance::Outcome> OpenFiles(MainWindow &form, const QStringList &paths);

// CommandLineFiles, then OpenFiles.
void OpenCommandLineFiles(MainWindow &form, const QStringList &arguments);

// lumarel --init-server URL [YEAR...]: creates the years (the current one when none is named) on
// the database server at URL (serverdb::fromUrl; the password also from PGPASSWORD), with the
// roles and grants, and upgrades years of an older version. lumarel --upgrade-server URL YEAR...
// only upgrades. Each year is told in Chinese on standard output or error, and one that fails
// stops none of the others; returns the exit status (1 when a year failed).
// What a server command may do to a year.
enum class ServerSetUp
{
    CreateOrUpgrade, // --init-server
    UpgradeOnly      // --upgrade-server: a year that is not there is an error
};
int InitServer(const QStringList &arguments, ServerSetUp how = ServerSetUp::CreateOrUpgrade);
