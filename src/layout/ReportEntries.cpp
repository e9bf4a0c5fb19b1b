#include "ReportEntries.h"

#include "Report.h"

ReportEntries printableEntries(const Report &report, const QDate &today)
{
    ReportEntries e;
    e.number = report.number;
    e.client = report.client;
    e.linkPhone = report.linkPhone;
    e.trustDate = report.trustDate.shown(today);
    e.address = report.address;
    e.owner = report.owner;
    e.purpose = report.purpose;
    e.buildYear = report.buildYear;
    e.structure = report.structure;
    e.areaSum = report.areaSumText();
    e.planeShape = report.planeShape;
    e.storeys = report.storeys;
    e.ownership = report.ownership;
    e.certificate = report.certificate;
    e.note = report.note;
    e.appraisalPurpose = report.appraisalPurpose;
    e.circumstances = report.circumstances;
    e.damageCause = report.damageCause;
    e.conclusion = report.conclusion;
    e.advice = report.advice;
    e.appraisalUnit = report.appraisalUnit;
    e.appraiser = report.appraiser;
    e.assessor = report.assessor;
    e.authorizer = report.authorizer;
    e.appraisalDate = report.appraisalDate.shown(today);
    e.inspectors = report.inspectors;
    return e;
}
