#include "ReportRecords.h"

#include "AppError.h"
#include "Dataset.h"
#include "Guard.h"
#include "PageSettings.h"
#include "Prompter.h"
#include "ReportDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

ReportRecords &reportRecords()
{
    static ReportRecords module;
    return module;
}

bool ReportRecords::CreateReportDatabase(const QString &path, bool replace)
{
    if (QFileInfo::exists(path)) {
        if (!replace) return false;
        if (QFileInfo(path).isDir() || !QFile::remove(path)) {
            prompter().error(QStringLiteral("不能删除数据库 ") + path,
                             QStringLiteral("删除数据库错误!"));
            return false;
        }
    }
    reportdb::create(path);
    return ConnectReportDatabase(path);
}

bool ReportRecords::ConnectReportDatabase(const QString &path)
{
    // Throws with the reason when it does not open; closed again at once.
    reportdb::openConnection(path, QStringLiteral("check"));
    return true;
}

bool ReportRecords::AppendReport(Dataset &ds)
{
    ds.append();
    WritePageSettings(ds, LoadPageDefaults());
    return true;
}

namespace {
bool guardedMove(const std::function<void()> &move)
{
    // A pending row that could not be stored, a row that could not be read: why, on the next
    // line. The edits stay.
    return guardedWithReason(move, QStringLiteral("移动记录错误!"));
}
} // namespace

bool ReportRecords::MoveFirst(Dataset &ds)
{
    return guardedMove([&] { ds.first(); });
}

bool ReportRecords::MovePrior(Dataset &ds)
{
    return guardedMove([&] { ds.prior(); });
}

bool ReportRecords::MoveNext(Dataset &ds)
{
    return guardedMove([&] { ds.next(); });
}

bool ReportRecords::MoveLast(Dataset &ds)
{
    return guardedMove([&] { ds.last(); });
}

bool ReportRecords::MoveToRecord(Dataset &ds, int n)
{
    // First row, then n rows forward; past the end stops on the last row.
    return guardedMove([&] { ds.moveTo(qMax(0, n)); });
}

bool ReadPageSettings(const Dataset &ds, PageSettings &settings, bool *defaulted,
                      const std::function<PageSettings()> &defaultsOf)
{
    const QStringList &cols = PageSettings::columnNames();
    std::optional<PageSettings> defaults;
    bool anyDefault = false;
    const bool ok = guardedWithReason(
        [&] {
            const auto fallback = [&]() -> const PageSettings & {
                if (!defaults) defaults = defaultsOf ? defaultsOf() : LoadPageDefaults();
                anyDefault = true;
                return *defaults;
            };
            settings.PageStyle = ds.isNull(cols.at(0)) ? fallback().PageStyle : ds.text(cols.at(0));
            for (int i = 1; i <= 21; ++i)
                settings.intField(i) =
                    ds.isNull(cols.at(i)) ? fallback().intField(i) : ds.integer(cols.at(i));
        },
        QStringLiteral("读当前项目的页面设置数据错误!"));
    if (defaulted) *defaulted = ok && anyDefault;
    // Whatever another program left in the row, the pages are laid out only with values the page
    // setup allows. The row keeps its own values until the report is saved.
    settings.bringIntoRange();
    return ok;
}

bool WritePageSettings(Dataset &ds, const PageSettings &settings)
{
    const QStringList &cols = PageSettings::columnNames();
    return guardedWithReason(
        [&] {
            if (ds.state() == Dataset::State::Browse) ds.edit();
            ds.setText(cols.at(0), settings.PageStyle);
            for (int i = 1; i <= 21; ++i)
                ds.setInteger(cols.at(i), settings.intField(i));
        },
        QStringLiteral("写当前项目的页面设置到数据库错误!"));
}
