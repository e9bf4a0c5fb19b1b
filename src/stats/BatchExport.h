#pragma once

#include "ReportPlace.h"
#include "ReportQuery.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <optional>

class Dataset;
class QWidget;

// Every report of a list as a PDF file of its own, in one folder.
namespace batch {

struct PlannedFile
{
    int position = 0; // of the report in the dataset, 0-based
    qint64 rowId = -1;
    QString fileName; // "编号 房屋地址.pdf"
};

// The file each report of the dataset gets, in list order: its number and address, characters
// a file name cannot hold replaced; a name that repeats is numbered ("… (2).pdf").
QVector<PlannedFile> plannedFiles(Dataset &reports);

struct Summary
{
    int exported = 0;
    int skipped = 0;      // a file of that name was there and was kept
    QStringList failures; // "file: reason"
    bool stopped = false;
};

// Writes the planned files into folder, each whole or not at all, drawn as the report window
// shows the report: each report is read, drawn and written on another thread, through a
// connection of that thread's own to `place`. Existing files are replaced or kept as `replace`
// says. `progress` hears the reports done and the total after each; returning false stops
// before the next file.
Summary exportPdfs(const ReportPlace &place, const QVector<PlannedFile> &files,
                   const QString &folder, bool replace,
                   const std::function<bool(int done, int total)> &progress);

// What the summary says to the user.
QString summaryText(const Summary &summary);

// The command: the reports a window shows (its file or server year, its query if any), into a
// folder the user picks; existing files replaced or kept as the user says once; a progress
// dialog that can stop it; the summary at the end.
void exportReportsAsPdfs(QWidget *parent, const ReportPlace &place,
                         const std::optional<reportquery::Criteria> &query);

} // namespace batch
