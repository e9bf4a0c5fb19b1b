/*
 * Copies a report's fields into the flat ReportEntries the pages print, and turns its photos into
 * PrintedPhoto records in their order. Texts are copied as they stand, the two dates are resolved
 * against today through shown(today), and the area sum is taken as text. The grading sheet,
 * photos, photosPerPage and softwareLine keep their defaults here and are set elsewhere.
 */
#include "ReportEntries.h"

#include "Assessment2016.h"
#include "Report.h"
#include "ReportPhotos.h"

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

QList<PrintedPhoto>
printedPhotos(const reportphotos::Photos &photos,
              const std::function<QByteArray(const reportphotos::Photo &)> &imageOf)
{
    QList<PrintedPhoto> out;
    out.reserve(photos.size());
    for (const reportphotos::Photo &photo : photos) {
        PrintedPhoto p;
        p.caption = photo.caption;
        // An unlinked photo keeps an empty member, so the page prints no member line for it.
        p.member = photo.member.isEmpty() ? QString() : grading2016::memberLabel(photo.member);
        p.takenAt = photo.takenAt;
        p.quarterTurns = photo.quarterTurns;
        // Bytes the photo already carries win. imageOf is asked only when it has none and imageOf
        // is set; otherwise the bytes stay empty, and the page draws the cell as unreadable.
        p.image = !photo.image.isEmpty() || !imageOf ? photo.image : imageOf(photo);
        out << p;
    }
    return out;
}
