#pragma once

#include "PrintReport.h"

#include <QPointer>

class ReportWindow;

// A report window as printing sees it: its address, and its report row's page settings.
class ChildPrintReport : public PrintReport
{
public:
    void setChild(ReportWindow *child) { m_child = child; }

    QString address() const override;
    bool readPageSettings() override;
    bool storePageSettings() override;

private:
    QPointer<ReportWindow> m_child;
};
