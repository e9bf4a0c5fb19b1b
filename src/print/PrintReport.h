#pragma once

#include <QString>

#include <functional>

// What printing needs of a report window beyond its entries (which the page files take through
// the active-report lookup of the layout).
class PrintReport
{
public:
    virtual ~PrintReport() = default;

    // The house address: the document title and the suggested PDF name.
    virtual QString address() const = 0;
    // The page settings of the current report row into the live instance. Returns false, having
    // said why, when there is no report or the row cannot be read.
    virtual bool readPageSettings() = 0;
    // The live page settings into the report row, not yet stored, and the report marked as
    // modified so that saving keeps them. Returns false, having said why, on failure.
    virtual bool storePageSettings() = 0;
};

// The active report window as printing sees it; nullptr while there is none.
using PrintReportLookup = std::function<PrintReport *()>;
