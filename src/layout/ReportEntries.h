#pragma once

#include "GradingSheet.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

struct Report;
namespace reportphotos {
struct Photo;
using Photos = QList<Photo>;
} // namespace reportphotos

// A site photo as the appendix prints it: the stored image bytes (JPEG as a rule) turned
// clockwise by quarterTurns, with its caption, the member it shows (as the page shows it, empty
// when not linked) and the date it was taken.
struct PrintedPhoto
{
    QString caption;
    QString member;
    std::optional<QDateTime> takenAt;
    int quarterTurns = 0;
    QByteArray image;
};

// What the pages print of a report: its texts as the report window shows them, its two dates
// and the area sum. The four multi-line texts may use any line breaks.
struct ReportEntries
{
    QString number;
    QString client;
    QString linkPhone;
    QDate trustDate;
    QString address;
    QString owner;
    QString purpose;
    QString buildYear;
    QString structure;
    QString areaSum;
    QString planeShape;
    QString storeys;
    QString ownership;
    QString certificate;
    QString note;
    QString appraisalPurpose;
    QString circumstances;
    QString damageCause;
    QString conclusion;
    QString advice;
    QString appraisalUnit;
    QString appraiser;
    QString assessor;
    QString authorizer;
    QDate appraisalDate;
    QString inspectors; // inspection staff, drawn on the form only
    // Whether each page carries the product-title line at its foot (an option of the user's,
    // read where the entries are made: drawing may run on any thread).
    bool softwareLine = true;
    // The page "房屋危险性鉴定计算表" after the form: only for a report graded by the 2016 method.
    std::optional<GradingSheet> gradingSheet;
    // The appendix "附：现场照片" after the form and the sheet, in the report's order; none
    // prints no appendix. photosPerPage is 2 or 4 (an option of page setup).
    QList<PrintedPhoto> photos;
    int photosPerPage = 2;
};

// A report's entries; a date it has none of (or none readable) prints as `today`. The grading
// sheet is the caller's to add.
ReportEntries printableEntries(const Report &report, const QDate &today);

// A report's photos as the appendix prints them, in their order: caption, the linked member's
// label, the date taken, the turn, and the bytes: a photo being added carries its own, a stored
// one's are asked of imageOf (empty when it cannot be read: the page says so).
QList<PrintedPhoto>
printedPhotos(const reportphotos::Photos &photos,
              const std::function<QByteArray(const reportphotos::Photo &)> &imageOf);

// Implemented by the report window.
class ReportEntrySource
{
public:
    virtual ~ReportEntrySource() = default;
    virtual ReportEntries reportEntries() const = 0;
};
