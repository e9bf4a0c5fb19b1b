#pragma once

#include "AppState.h"
#include "PageSettings.h"
#include "PageState.h"
#include "ReportEntries.h"

// Puts every process-wide value back to how the program starts, so no test sees another's.
inline void resetProcessState()
{
    appState() = AppState();
    ResetPageSettings();
    pageSequence() = PageSequence();
    previewPageSize() = PreviewPageSize();
    setActiveReportLookup(nullptr);
}
