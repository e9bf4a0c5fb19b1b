#include "ReportStatistics.h"

#include "AppError.h"
#include "DangerGrade.h"
#include "Schema.h"
#include "Sql.h"

#include <QHash>
#include <QSqlQuery>

#include <algorithm>

namespace stats {

const QString NotGraded = QStringLiteral("未评定");
const QString CannotGrade = QStringLiteral("计算表有误");
const QString NoValue = QStringLiteral("（未填）");
const QString NoDate = QStringLiteral("（无日期）");

namespace {

const QStringList &gradeKeys()
{
    static const QStringList keys = {QStringLiteral("A级"), QStringLiteral("B级"),
                                     QStringLiteral("C级"), QStringLiteral("D级"), NotGraded};
    return keys;
}

const char *const AreaColumns[] = {"BuildAreaHowff", "BuildAreaTrade", "BuildAreaGarage",
                                   "BuildAreaFactory", "BuildAreaOther"};

QString midnight(const QDate &day)
{
    return day.toString(Qt::ISODate) + QStringLiteral(" 00:00:00");
}

// The reports of the scope as a statement of its own, with its parameters.
reportquery::Statement reportsOf(const Scope &scope, const QString &columns)
{
    const reportquery::Statement base =
        scope.query ? reportquery::statementFor(*scope.query) : reportquery::everyReport();
    reportquery::Statement s{
        QStringLiteral("select %1 from (%2) where 1 = 1").arg(columns, base.sql), base.parameters};
    // Dates are stored as ISO text: a whole day runs from its midnight to the next one.
    if (scope.from) {
        s.sql += QStringLiteral(" and ApprDate >= :statFrom");
        s.parameters.insert(QStringLiteral("statFrom"), midnight(*scope.from));
    }
    if (scope.to) {
        s.sql += QStringLiteral(" and ApprDate < :statTo");
        s.parameters.insert(QStringLiteral("statTo"), midnight(scope.to->addDays(1)));
    }
    return s;
}

QString textOf(const QVariant &v)
{
    const QString text = v.isNull() ? QString() : v.toString().trimmed();
    return text.isEmpty() ? NoValue : text;
}

QDate dateOf(const QVariant &v)
{
    // Stored as text; another program may have left something else.
    QDateTime when = v.toDateTime();
    if (!when.isValid()) when = QDateTime::fromString(v.toString().left(10), Qt::ISODate);
    return when.isValid() ? when.date() : QDate();
}

QString monthOf(const QDate &day)
{
    if (!day.isValid()) return NoDate;
    return QStringLiteral("%1年%2月").arg(day.year()).arg(day.month(), 2, 10, QLatin1Char('0'));
}

// The grade of every report number of the scope that has calculation rows, in one pass over
// the rows in report-number order.
QHash<QString, QString> gradesOf(const QSqlDatabase &db, const Scope &scope,
                                 const std::atomic_bool *cancelled)
{
    const QStringList columns = schema::calcuDataColumns().mid(1);
    const reportquery::Statement numbers =
        reportsOf(scope, QStringLiteral("coalesce(FileNo, '') as FileNo"));
    QSqlQuery q = sql::exec(db,
                            QStringLiteral("select FileNo, %1 from CalcuData where FileNo in (%2) "
                                           "order by FileNo, rowid")
                                .arg(columns.join(QLatin1Char(',')), numbers.sql),
                            numbers.parameters, QStringLiteral("读取计算表"));
    QHash<QString, QString> grades;
    QString current;
    calcudata::CalcuRows rows;
    bool any = false;
    const auto finish = [&] {
        if (any) grades.insert(current, gradeOf(rows));
        rows.clear();
    };
    while (q.next()) {
        if (cancelled && cancelled->load()) return {};
        const QString fileNo = q.value(0).toString();
        if (!any || fileNo != current) {
            finish();
            current = fileNo;
            any = true;
        }
        calcudata::CalcuRow row;
        for (int c = 0; c < calcudata::CalcuColumnCount; ++c)
            row[c] = q.value(c + 1).toString();
        rows << row;
    }
    finish();
    return grades;
}

// Groups in the order the statistics show them: the grades as listed, months in time, the
// rest by the number of reports (then by name); the empty value last.
QVector<Group> ordered(Grouping grouping, const QHash<QString, Group> &found)
{
    QVector<Group> out;
    if (grouping == Grouping::Grade) {
        for (const QString &key : gradeKeys())
            out << found.value(key, Group{key, 0, 0});
        if (found.contains(CannotGrade)) out << found.value(CannotGrade);
        return out;
    }
    for (const Group &g : found)
        out << g;
    const QString last = grouping == Grouping::Month ? NoDate : NoValue;
    std::sort(out.begin(), out.end(), [&](const Group &a, const Group &b) {
        if ((a.key == last) != (b.key == last)) return b.key == last;
        if (grouping != Grouping::Month && a.reports != b.reports) return a.reports > b.reports;
        return a.key < b.key;
    });
    return out;
}

} // namespace

QString groupingLabel(Grouping grouping)
{
    switch (grouping) {
    case Grouping::Grade:
        return QStringLiteral("危险等级");
    case Grouping::Structure:
        return QStringLiteral("结构类型");
    case Grouping::Purpose:
        return QStringLiteral("房屋用途");
    case Grouping::Month:
        return QStringLiteral("鉴定月份");
    case Grouping::Appraiser:
        return QStringLiteral("鉴定人");
    }
    return {};
}

QString gradeOf(const calcudata::CalcuRows &rows)
{
    try {
        const assess::MemberCounts counts = assess::CountMembers(rows);
        const assess::MemberCount *all[] = {
            &counts.foundation,  &counts.columns,        &counts.walls, &counts.mainBeams,
            &counts.roofTrusses, &counts.secondaryBeams, &counts.slabs, &counts.enclosure};
        if (std::all_of(std::begin(all), std::end(all),
                        [](const assess::MemberCount *c) { return c->total == 0; }))
            return NotGraded;
        const QString grade = assess::ComputeDangerGrade(counts).grade;
        // The whole foundation or structure dangerous is grade D, however it is written.
        return grade.startsWith(QLatin1Char('D')) ? QStringLiteral("D级") : grade;
    } catch (const AppError &) {
        return CannotGrade;
    }
}

double areaOf(const QVariantList &areas)
{
    double sum = 0;
    for (const QVariant &v : areas) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        if (ok) sum += d;
    }
    return sum;
}

std::optional<Figures> count(const QSqlDatabase &db, const Scope &scope,
                             const std::function<void(int permille)> &progress,
                             const std::atomic_bool *cancelled)
{
    const QHash<QString, QString> grades = gradesOf(db, scope, cancelled);
    if (cancelled && cancelled->load()) return std::nullopt;
    qint64 total = 0;
    if (progress) {
        const reportquery::Statement all = reportsOf(scope, QStringLiteral("count(*)"));
        QSqlQuery n = sql::exec(db, all.sql, all.parameters, QStringLiteral("统计鉴定报告"));
        total = n.next() ? n.value(0).toLongLong() : 0;
    }
    QStringList columns = {QStringLiteral("coalesce(FileNo, '')"), QStringLiteral("StrucStyle"),
                           QStringLiteral("BldgPurpose"), QStringLiteral("ApprDate"),
                           QStringLiteral("Appraiser")};
    for (const char *area : AreaColumns)
        columns << QLatin1String(area);
    const reportquery::Statement reports = reportsOf(scope, columns.join(QLatin1Char(',')));
    QSqlQuery q = sql::exec(db, reports.sql, reports.parameters, QStringLiteral("统计鉴定报告"));

    std::array<QHash<QString, Group>, GroupingCount> found;
    Figures figures;
    QVariantList areas;
    while (q.next()) {
        if (cancelled && cancelled->load()) return std::nullopt;
        areas.clear();
        for (int c = 5; c < 10; ++c)
            areas << q.value(c);
        const double area = areaOf(areas);
        const QDate day = dateOf(q.value(3));
        if (day.isValid()) {
            if (!figures.firstDate.isValid() || day < figures.firstDate) figures.firstDate = day;
            if (!figures.lastDate.isValid() || day > figures.lastDate) figures.lastDate = day;
        }
        const QString keys[GroupingCount] = {grades.value(q.value(0).toString(), NotGraded),
                                             textOf(q.value(1)), textOf(q.value(2)), monthOf(day),
                                             textOf(q.value(4))};
        for (int g = 0; g < GroupingCount; ++g) {
            Group &group = found[g][keys[g]];
            group.key = keys[g];
            group.reports += 1;
            group.area += area;
        }
        figures.reports += 1;
        figures.area += area;
        if (progress && total > 0 && figures.reports % 4096 == 0)
            progress(int(qMin<qint64>(999, figures.reports * 1000 / total)));
    }
    for (int g = 0; g < GroupingCount; ++g)
        figures.groups[g] = ordered(Grouping(g), found[g]);
    if (progress) progress(1000);
    return figures;
}

QVector<RegisterLine> registerLines(const QSqlDatabase &db, const Scope &scope)
{
    const QHash<QString, QString> grades = gradesOf(db, scope, nullptr);
    QStringList columns = {QStringLiteral("coalesce(FileNo, '')"), QStringLiteral("Client"),
                           QStringLiteral("Address"), QStringLiteral("ApprDate")};
    for (const char *area : AreaColumns)
        columns << QLatin1String(area);
    const reportquery::Statement reports = reportsOf(scope, columns.join(QLatin1Char(',')));
    QSqlQuery q = sql::exec(db, reports.sql, reports.parameters, QStringLiteral("读取鉴定报告"));
    QVector<RegisterLine> lines;
    QVariantList areas;
    while (q.next()) {
        areas.clear();
        for (int c = 4; c < 9; ++c)
            areas << q.value(c);
        const QString fileNo = q.value(0).toString();
        lines.append({fileNo, q.value(1).toString(), q.value(2).toString(), dateOf(q.value(3)),
                      grades.value(fileNo, NotGraded), areaOf(areas)});
    }
    return lines;
}

} // namespace stats
