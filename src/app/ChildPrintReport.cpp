/*
 * Answers printing's questions from one report window held through a QPointer, so a closed window
 * reads as none. With no window, the getters return empty entries, an empty address, the stored
 * page defaults and no note, and saving page settings fails with a message.
 */
#include "ChildPrintReport.h"

#include "Prompter.h"
#include "ReportWindow.h"

ReportEntries ChildPrintReport::reportEntries() const
{
    return m_child ? m_child->reportEntries() : ReportEntries();
}

QString ChildPrintReport::address() const
{
    return m_child ? m_child->reportAddress() : QString();
}

PageSettings ChildPrintReport::pageSettings() const
{
    return m_child ? m_child->pageSettings() : LoadPageDefaults();
}

bool ChildPrintReport::setPageSettings(const PageSettings &settings)
{
    if (!m_child) {
        prompter().error(QStringLiteral("没有打开的鉴定报告，页面设置不能保存。"));
        return false;
    }
    return m_child->setPageSettings(settings);
}

QString ChildPrintReport::pageSettingsNote() const
{
    if (!m_child || !m_child->pageSettingsDefaulted()) return {};
    return QStringLiteral(
        "这份报告没有保存页面设置（或只保存了一部分），缺少的按新报告的默认设置排版。");
}
