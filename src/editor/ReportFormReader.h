#pragma once

#include "PageSettings.h"
#include "ReportControls.h"
#include "ReportEntries.h"

#include <memory>

class Dataset;
class QWidget;
class ReportBinding;

// Reads reports as the report window shows them, without a window: the entries and page
// settings of a dataset's current row, through a form of the window's own kind that is never
// shown. For work over many reports (the batch export).
class ReportFormReader
{
public:
    ReportFormReader();
    ~ReportFormReader();
    ReportFormReader(const ReportFormReader &) = delete;
    ReportFormReader &operator=(const ReportFormReader &) = delete;

    // The current row of `reports` into the form.
    void read(Dataset &reports);
    ReportEntries entries() const;
    const PageSettings &pageSettings() const;

private:
    std::unique_ptr<QWidget> m_form;
    ReportControls c;
    ReportBinding *m_binding = nullptr;
};
