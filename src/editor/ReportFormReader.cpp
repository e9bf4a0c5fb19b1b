/*
 * Builds the report window's pages into a never-shown widget and reads each dataset row through a
 * ReportBinding, so entries and page settings come out as the window shows them.
 */
#include "ReportFormReader.h"

#include "ReportBinding.h"

#include <QWidget>

ReportFormReader::ReportFormReader() : m_form(std::make_unique<QWidget>())
{
    buildReportPages(m_form.get(), c);
    // Parented to the form, so the binding is deleted along with m_form.
    m_binding = new ReportBinding(c, m_form.get());
}

ReportFormReader::~ReportFormReader() = default;

void ReportFormReader::read(Dataset &reports)
{
    m_binding->RecordToForm(reports);
}

ReportEntries ReportFormReader::entries() const
{
    return m_binding->reportEntries();
}

const PageSettings &ReportFormReader::pageSettings() const
{
    return m_binding->pageSettings();
}
