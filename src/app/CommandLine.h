#pragma once

#include <QStringList>

class TMainForm;

// The files named on the command line, as the file manager passes them on a double-click.
// Each report database opens in a window of its own after the database opened at start, so
// the last one named ends as the active window; one that is open already is brought forward
// instead of opened twice. A missing or foreign file gets the usual open error. A report
// template cannot be opened by itself: the user is told how to use it.
void OpenCommandLineFiles(TMainForm &form, const QStringList &arguments);
