/*
 * Converts reports between their typed form and the columns of a Dataset row. The reportcolumns
 * tables pair each column name with its Report member, so readReport and writeReport walk the same
 * lists in the same order. A floor area is kept as a number together with the text shown for it. A
 * stored value that is no finite number is shown as an error, is never summed and is never written
 * back. Sums are built from the shown texts and printed through formatArea, so every place shows
 * the same digits.
 */
#include "Report.h"

#include "AreaNumber.h"
#include "Dataset.h"
#include "ReportRecords.h"

#include <cmath>

// A null value gives an empty area. A stored number keeps its value and gets its shortest text
// from formatArea: 2.50 stored as a double reads as number 2.5 with text "2.5".
ReportArea ReportArea::fromStored(const QVariant &value)
{
    if (value.isNull()) return {};
    const int type = value.typeId();
    if (type == QMetaType::Double || type == QMetaType::LongLong || type == QMetaType::Int) {
        const double v = value.toDouble();
        return {v, Report::formatArea(v)};
    }
    // A text another program stored: a number in it counts, anything else is shown as it stands.
    const QString text = value.toString();
    return {areanumber::parse(text), text};
}

ReportArea ReportArea::fromTyped(const QString &text)
{
    if (text.isEmpty()) return {};
    // No typed area is infinite (the field refuses it); one that is stays a text, never "kept".
    std::optional<double> v = areanumber::parse(text);
    if (v && !std::isfinite(*v)) v.reset();
    return {v, text};
}

bool ReportArea::isBroken() const
{
    // Only a present number that is infinite or NaN counts. A text with no number in it is not
    // broken, and it is shown as it stands.
    return number && !std::isfinite(*number);
}

QString ReportArea::shown() const
{
    return isBroken() ? areanumber::errorText() : text;
}

bool ReportArea::operator==(const ReportArea &o) const
{
    // NaN equals itself here: an unread value is the same value.
    const bool sameNumber =
        number.has_value() == o.number.has_value() &&
        (!number || *number == *o.number || (std::isnan(*number) && std::isnan(*o.number)));
    // The texts must match as well, so "2.5" and "2.50" typed are different areas even though
    // their numbers are equal.
    return sameNumber && text == o.text;
}

QString Report::formatArea(double v)
{
    // With 'g', Qt writes large or small values with an exponent. For example, 1e20 becomes
    // "1e+20", which is turned into "1E20", and 1.5e-7 becomes "1.5e-07", which is turned into
    // "1.5E-7".
    QString text = QString::number(v, 'g', 15);
    const qsizetype e = text.indexOf(QLatin1Char('e'));
    if (e < 0) return text;
    QString exponent = text.mid(e + 1);
    const bool negative = exponent.startsWith(QLatin1Char('-'));
    exponent.remove(0, 1); // Qt always writes a sign
    // Leading zeros of the exponent are dropped, but at least one digit is kept, so "e+00" would
    // end as "E0".
    while (exponent.size() > 1 && exponent.startsWith(QLatin1Char('0')))
        exponent.remove(0, 1);
    return text.left(e) + (negative ? QStringLiteral("E-") : QStringLiteral("E")) + exponent;
}

namespace {
double sumOf(const QStringList &texts)
{
    double sum = 0;
    for (const QString &t : texts) {
        const std::optional<double> d = areanumber::parse(t);
        // Texts that are not numbers, or that are infinite or NaN, are skipped, so an empty list
        // sums to 0. The total itself can still overflow to infinity, and callers turn that into
        // the error text.
        if (d && std::isfinite(*d)) sum += *d;
    }
    return sum;
}
} // namespace

QString Report::sumOfAreaTexts(const QStringList &texts)
{
    const double sum = sumOf(texts);
    return std::isfinite(sum) ? formatArea(sum) : areanumber::errorText();
}

double Report::areaSum() const
{
    // Summed from the texts as a form shows them, so the page and the window agree to the digit.
    QStringList texts;
    for (const ReportArea &a : areas)
        texts << a.shown();
    return sumOf(texts);
}

QString Report::areaSumText() const
{
    const double sum = areaSum();
    return std::isfinite(sum) ? formatArea(sum) : areanumber::errorText();
}

namespace reportcolumns {

const std::array<TextColumn, 24> &texts()
{
    // Built once on first call. The names must be the row's column names, and readReport and
    // writeReport depend on this pairing to move each value into its member.
    static const std::array<TextColumn, 24> columns = {{
        {"FileNo", &Report::number},
        {"Client", &Report::client},
        {"LinkMan", &Report::linkMan},
        {"LinkPhone", &Report::linkPhone},
        {"Address", &Report::address},
        {"PropertyRightMan", &Report::owner},
        {"BldgPurpose", &Report::purpose},
        {"BuildYear", &Report::buildYear},
        {"StrucStyle", &Report::structure},
        {"PlaneShape", &Report::planeShape},
        {"Layers", &Report::storeys},
        {"PropertyRightAttr", &Report::ownership},
        {"PropertyRightCertificate", &Report::certificate},
        {"Memory", &Report::note},
        {"ApprPurpose", &Report::appraisalPurpose},
        {"ApprCircs", &Report::circumstances},
        {"ShatterReason0", &Report::damageCause},
        {"ApprConclusion", &Report::conclusion},
        {"DisposalAdvi", &Report::advice},
        {"Surveyor", &Report::inspectors},
        {"ApprUnit", &Report::appraisalUnit},
        {"Appraiser", &Report::appraiser},
        {"Assessor", &Report::assessor},
        {"AuthorizedMan", &Report::authorizer},
    }};
    return columns;
}

const std::array<DateColumn, 2> &dates()
{
    static const std::array<DateColumn, 2> columns = {{
        {"TrustDate", &Report::trustDate},
        {"ApprDate", &Report::appraisalDate},
    }};
    return columns;
}

const std::array<const char *, 5> &areas()
{
    static const std::array<const char *, 5> columns = {"BuildAreaHowff", "BuildAreaTrade",
                                                        "BuildAreaGarage", "BuildAreaFactory",
                                                        "BuildAreaOther"};
    return columns;
}

} // namespace reportcolumns

Report readReport(const Dataset &reports, const std::function<PageSettings()> &pageDefaults)
{
    Report r;
    r.rowId = reports.currentRowId();
    for (const reportcolumns::TextColumn &c : reportcolumns::texts())
        r.*c.member = reports.text(QLatin1String(c.name));
    for (const reportcolumns::DateColumn &c : reportcolumns::dates()) {
        const QString name = QLatin1String(c.name);
        ReportDate &d = r.*c.member;
        d.when = reports.dateTime(name);
        // A non-null value that dateTime cannot read is kept raw in unread, so writeReport leaves
        // the column untouched. A null column leaves both parts empty.
        if (!d.when && !reports.isNull(name)) d.unread = reports.value(name);
    }
    // r.areas and reportcolumns::areas() both have five entries, matched by index.
    for (size_t i = 0; i < r.areas.size(); ++i)
        r.areas[i] =
            ReportArea::fromStored(reports.value(QLatin1String(reportcolumns::areas()[i])));
    ReadPageSettings(reports, r.page, &r.pageDefaulted, pageDefaults);
    return r;
}

std::optional<Report> readReportAt(const QString &connection, qint64 rowId,
                                   const std::function<PageSettings()> &pageDefaults)
{
    Dataset one(connection);
    // Selects the one row by rowid, with the value bound as a parameter. An empty result means the
    // report is no longer stored.
    one.setSelection({QStringLiteral("ProjectTab"), QStringLiteral("rowid = :row")});
    one.setParameter(QStringLiteral("row"), rowId);
    one.open();
    if (one.isEmpty()) return std::nullopt;
    Report report = readReport(one, pageDefaults);
    // Grading is read over the same connection by row id. Calculation rows are left at their
    // defaults.
    report.grading = reportgrading::load(one.database(), rowId);
    return report;
}

void writeReport(Dataset &reports, const Report &report)
{
    // Only in Browse state does this choose a mode: an empty dataset gets a new row appended,
    // otherwise the current row is edited. In edit or insert state the row is written as it is.
    if (reports.state() == Dataset::State::Browse) {
        if (reports.isEmpty())
            reports.append();
        else
            reports.edit();
    }
    for (const reportcolumns::TextColumn &c : reportcolumns::texts())
        reports.setText(QLatin1String(c.name), report.*c.member);
    for (const reportcolumns::DateColumn &c : reportcolumns::dates()) {
        const ReportDate &d = report.*c.member;
        // To replace such a value, the caller must clear unread. Setting only when is not enough.
        if (!d.unread.isNull()) continue; // kept as stored
        const QString name = QLatin1String(c.name);
        if (d.when)
            reports.setDateTime(name, *d.when);
        else
            reports.setNull(name);
    }
    for (size_t i = 0; i < report.areas.size(); ++i) {
        const ReportArea &a = report.areas[i];
        if (a.isBroken()) continue; // kept as stored: no typed area is infinite
        const QString name = QLatin1String(reportcolumns::areas()[i]);
        // An area with text but no number is written as that text. Only an empty area sets the
        // column to null.
        if (a.isNull())
            reports.setNull(name);
        else
            reports.setText(name, a.text); // checked as a number when the row is stored
    }
    WritePageSettings(reports, report.page);
}
