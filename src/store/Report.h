#pragma once

#include "CalcuRow.h"
#include "PageSettings.h"
#include "ReportGrading.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <array>
#include <functional>
#include <optional>

class Dataset;

// A date column: a date and time, nothing, or a value another program stored that is no date,
// kept as it stands until a date is put in its place.
struct ReportDate
{
    std::optional<QDateTime> when;
    QVariant unread; // not null only for a stored value that is no date

    bool isNull() const { return !when && unread.isNull(); }
    // The date shown and printed: a report without a readable date shows `today`.
    QDate shown(const QDate &today) const { return when ? when->date() : today; }
    bool operator==(const ReportDate &o) const { return when == o.when && unread == o.unread; }
};

// A floor area column: nothing, a number, or a text that is no number, kept as it stands. A
// number may be infinite or not a number where another program stored one: never summed.
struct ReportArea
{
    std::optional<double> number;
    QString text; // the text typed or stored; for a stored number, its shortest form

    static ReportArea fromStored(const QVariant &value);
    static ReportArea fromTyped(const QString &text);

    bool isNull() const { return !number && text.isEmpty(); }
    // A stored number that is infinite or not a number: shown as an error, kept until replaced.
    bool isBroken() const;
    // What a field and a page show.
    QString shown() const;
    bool operator==(const ReportArea &o) const;
};

// One appraisal report as a plain value: every column of its row the program reads and writes,
// typed, with its calculation rows and its grading. Windows, printing and batch work read and
// pass reports as values; the column names stay with the database.
struct Report
{
    qint64 rowId = -1; // its identity where it is stored; -1 for a report never stored

    QString number; // 报告编号
    QString client;
    ReportDate trustDate;
    QString linkMan;
    QString linkPhone;
    QString address;
    QString owner;
    QString purpose;
    QString buildYear;
    QString structure;
    std::array<ReportArea, 5> areas; // 住宅, 营业, 车库, 厂房, 其它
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
    QString inspectors; // 检测鉴定人员
    QString appraisalUnit;
    QString appraiser;
    QString assessor;
    QString authorizer;
    ReportDate appraisalDate;

    PageSettings page;
    bool pageDefaulted = false; // some page settings were missing and taken from a new report's

    calcudata::CalcuRows rows;
    reportgrading::Grading grading;

    // The one sum of the five floor areas: what is no finite number is left out; a sum beyond a
    // double's range is no number either (the text then says so).
    double areaSum() const;
    QString areaSumText() const;

    // Shortest decimal form of an area: at most 15 significant digits, "1E20" for large ones.
    static QString formatArea(double v);
    // The sum of areas as texts, as a form shows them.
    static QString sumOfAreaTexts(const QStringList &texts);
};

namespace reportcolumns {

// The text columns of a report and the members that hold them, in the row's order.
struct TextColumn
{
    const char *name;
    QString Report::*member;
};
const std::array<TextColumn, 24> &texts();
// The date columns TrustDate and ApprDate.
struct DateColumn
{
    const char *name;
    ReportDate Report::*member;
};
const std::array<DateColumn, 2> &dates();
// The five floor area columns, in the order of Report::areas.
const std::array<const char *, 5> &areas();

} // namespace reportcolumns

// The current row of `reports` as a report (without its rows and grading, which its source
// reads). Page settings a row lacks come from `pageDefaults`, asked only when needed.
Report readReport(const Dataset &reports, const std::function<PageSettings()> &pageDefaults);
// The report stored under `rowId` on the connection named `connection`, with its grading (not
// its calculation rows); none when no such report is stored (any more). Throws AppError with
// the reason when it cannot be read.
std::optional<Report> readReportAt(const QString &connection, qint64 rowId,
                                   const std::function<PageSettings()> &pageDefaults);
// The report's columns into the current row (edit or insert state, not stored). A date or area
// that still holds what another program stored, unread, is left as it stands.
void writeReport(Dataset &reports, const Report &report);
