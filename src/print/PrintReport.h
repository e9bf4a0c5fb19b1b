#pragma once

#include "PageSettings.h"
#include "ReportEntries.h"

#include <QString>

#include <functional>

// A report as printing sees it: its entries (ReportEntrySource), its address and its page
// settings. Printing, the preview and the page setup take the report's settings from it and
// hand new ones back; nothing of a report is kept between commands.
class PrintReport : public ReportEntrySource
{
public:
    // The house address: the document title and the suggested PDF name.
    virtual QString address() const = 0;
    // The page settings of the report shown (a new report's while none is stored).
    virtual PageSettings pageSettings() const = 0;
    // New page settings (page setup OK) into the report, not yet stored, and the report marked
    // as modified so that saving keeps them. Returns false, having said why, on failure.
    virtual bool setPageSettings(const PageSettings &settings) = 0;
    // Said in the preview's note line about the settings: empty, or why they are not the
    // report's own.
    virtual QString pageSettingsNote() const { return {}; }
};

// The active report window as printing sees it; nullptr while there is none.
using PrintReportLookup = std::function<PrintReport *()>;
