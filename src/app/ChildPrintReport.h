#pragma once

#include "PrintReport.h"

#include <QPointer>

class TfrmChildWin;

// A report window as printing sees it: its address, and its report row's page settings.
class ChildPrintReport : public PrintReport
{
public:
    void setChild(TfrmChildWin *child) { m_child = child; }

    QString address() const override;
    bool readPageSettings() override;
    bool storePageSettings() override;

private:
    QPointer<TfrmChildWin> m_child;
};
