#pragma once

#include <QString>

#include <functional>

class Dataset;
struct PageSettings;

// The record operations the report commands use on a report dataset, and the creation of a
// report database file. Holds no state between calls.
class ReportRecords
{
public:
    // Creates an empty report database at path. An existing file there is deleted first only
    // with `replace` (the window has asked); without it nothing is touched and false returned.
    // Refusals return false after their own message; other failures throw AppError.
    bool CreateReportDatabase(const QString &path, bool replace = false);
    // Whether path opens as a report database (the connection is closed again).
    bool ConnectReportDatabase(const QString &path);

    bool AppendReport(Dataset &ds);
    bool MoveFirst(Dataset &ds);
    bool MovePrior(Dataset &ds);
    bool MoveNext(Dataset &ds);
    bool MoveLast(Dataset &ds);
    bool MoveToRecord(Dataset &ds, int n);
};

// The one data module of the program.
ReportRecords &reportRecords();

// The 22 page-setting columns of the current row into `settings`, each brought into the range
// the page setup allows (PageSettings::bringIntoRange); the row is left as it is. Shows
// "读当前项目的页面设置数据错误!" and returns false when a column cannot be read.
// A column left empty (NULL, as rows written by other programs may be) takes the setting of a
// new report (LoadPageDefaults): a zero width or row count would squash the form. `defaulted`,
// when given, says whether any did. `defaults`, when given, gives those settings instead (a
// thread that must not read config.ini).
bool ReadPageSettings(const Dataset &ds, PageSettings &settings, bool *defaulted = nullptr,
                      const std::function<PageSettings()> &defaults = {});
// The settings into the current row (edit state, not posted); shows
// "写当前项目的页面设置到数据库错误!" and returns false on failure.
bool WritePageSettings(Dataset &ds, const PageSettings &settings);
