#include "ChildPrintReport.h"

#include "Dataset.h"
#include "PageSettings.h"
#include "Prompter.h"
#include "ReportRecords.h"
#include "ReportWindow.h"

namespace {

// A window whose query shows no report has no row to take the settings from or to.
bool hasRow(ReportWindow *child)
{
    if (!child->isBound()) return false;
    Dataset &ds = child->ReportQuery();
    return ds.isOpen() && !(ds.isEmpty() && ds.state() == Dataset::State::Browse);
}

} // namespace

QString ChildPrintReport::address() const
{
    return m_child ? m_child->reportAddress() : QString();
}

bool ChildPrintReport::readPageSettings()
{
    if (!m_child) {
        prompter().error(QStringLiteral("没有打开的鉴定报告。"));
        return false;
    }
    if (!hasRow(m_child)) {
        // A report being typed into an empty list gets the settings of a new report.
        LoadPageDefaults();
        return true;
    }
    return ReadPageSettings(m_child->ReportQuery());
}

bool ChildPrintReport::storePageSettings()
{
    if (!m_child) {
        prompter().error(QStringLiteral("没有打开的鉴定报告，页面设置不能保存。"));
        return false;
    }
    // Without a row the live settings go into the report's row when it is saved.
    if (hasRow(m_child) && !WritePageSettings(m_child->ReportQuery())) return false;
    m_child->setModified(true);
    return true;
}
