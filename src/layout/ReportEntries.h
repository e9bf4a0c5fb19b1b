#pragma once

#include "GradingSheet.h"

#include <QDate>
#include <QString>

#include <optional>

// What the pages take from a report window: the texts of its entry controls (named after the
// controls) and its two dates. The four multi-line texts may use any line breaks.
struct ReportEntries
{
    QString labedtFileNo;
    QString labedtClient2;
    QString labedtLinkPhone2;
    QDate dtpickTrustDate1;
    QString labedtAddress2;
    QString labedtPropertyRightMan2;
    QString cbbBldgPurpose;
    QString labedtBuildYear;
    QString cbbStrucStyle;
    QString labedtSum;
    QString cbbPlaneShape;
    QString labedtLayers;
    QString cbbPropertyRightAttr;
    QString labedtPropertyRightCertificate2;
    QString labedtMemory;
    QString labedtApprPurpose2;
    QString memApprCircs;
    QString memShatterReason;
    QString memApprConclusion;
    QString memDisposalAdvi;
    QString labedtApprUnit;
    QString labedtAppraiser;
    QString labedtAssessor;
    QString labedtAuthorizedMan;
    QDate dtpickApprDate;
    QString labedtAppraiser1; // inspection staff, read only when the form is drawn
    // The page "房屋危险性鉴定计算表" after the form: only for a report graded by the 2016 method.
    std::optional<GradingSheet> gradingSheet;
};

// Implemented by the report window.
class ReportEntrySource
{
public:
    virtual ~ReportEntrySource() = default;
    virtual ReportEntries reportEntries() const = 0;
};
