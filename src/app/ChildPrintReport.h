/*
 * Declares the PrintReport adapter over one report window, which setChild may replace or clear at
 * any time.
 */
#pragma once

#include "PrintReport.h"

#include <QPointer>

class ReportWindow;

// A report window as printing sees it.
class ChildPrintReport : public PrintReport
{
public:
    void setChild(ReportWindow *child) { m_child = child; }

    ReportEntries reportEntries() const override;
    QString address() const override;
    PageSettings pageSettings() const override;
    bool setPageSettings(const PageSettings &settings) override;
    QString pageSettingsNote() const override;

private:
    QPointer<ReportWindow> m_child;
};
