#pragma once

#include "CalcuRow.h"
#include "ReportQuery.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <QVector>

#include <array>
#include <atomic>
#include <functional>
#include <optional>

// The year's figures an office reports to the housing authority: how many reports, and how much
// building area, by danger grade, structure, purpose, month and appraiser. Counted in one pass
// over the reports and one over their calculation rows (a file's passes shared among the cores,
// a range of row ids each); nothing here touches a window.
namespace stats {

enum class Grouping
{
    Grade,
    Structure,
    Purpose,
    Month,
    Appraiser,
    Method // the grading method a report is graded by
};
constexpr int GroupingCount = 6;

// The grouping's name as the statistics show it ("危险等级" …).
QString groupingLabel(Grouping grouping);

// The grade groups, in their order; "计算表有误" only where a table cannot be graded.
extern const QString NotGraded;   // "未评定": no member counted in the calculation table
extern const QString CannotGrade; // "计算表有误": the grade command refuses the table
extern const QString NoValue;     // "（未填）": an empty structure, purpose or appraiser
extern const QString NoDate;      // "（无日期）"

struct Group
{
    QString key;
    qint64 reports = 0;
    double area = 0; // m², the sum of the reports' 合计
};

struct Figures
{
    std::array<QVector<Group>, GroupingCount> groups; // by Grouping, each in its order
    qint64 reports = 0;
    double area = 0;
    QDate firstDate; // the earliest and latest appraisal date counted (null without any)
    QDate lastDate;
    const QVector<Group> &by(Grouping grouping) const { return groups.at(int(grouping)); }
};

// At most `limit` groups to show: all of them when they are that few, else the first limit - 1
// and one "其余 N 组" that sums the rest (their reports and areas).
QVector<Group> firstGroups(const QVector<Group> &groups, int limit);

// Which reports are counted: those the window shows (every report, or its query's), and of them
// those appraised from `from` to `to` (whole days) when a range is given.
struct Scope
{
    std::optional<reportquery::Criteria> query;
    std::optional<QDate> from;
    std::optional<QDate> to;
};

// The grade the grade command gives for the rows ("A级" … "D级"), NotGraded when no member is
// counted in them, CannotGrade when they hold a count that is no whole number.
QString gradeOf(const calcudata::CalcuRows &rows);

// The area the report's 合计 shows: the sum of the five area columns that hold numbers.
double areaOf(const QVariantList &areas);

// Counts the reports of the scope on an open report database. `progress` (when given) hears the
// share done in thousandths now and then; `cancelled`, when set, stops the count (nullopt).
// A file's reports are kept as counted, without a query, for counting again while the file
// stays unchanged; also for later sessions, in the program's Temp folder.
// Throws AppError with the reason when the database cannot be read.
std::optional<Figures> count(const QSqlDatabase &db, const Scope &scope,
                             const std::function<void(int permille)> &progress = {},
                             const std::atomic_bool *cancelled = nullptr);

// Forgets the reports of a file that count() keeps for counting the same file again, in
// memory and, with onDiskToo, as written in the program's Temp folder for later sessions (the
// benchmark times a first count).
void forgetKeptCounts(bool onDiskToo = true);

// One line of the register of reports.
struct RegisterLine
{
    QString fileNo;
    QString client;
    QString address;
    QDate appraised; // null when the report has no date
    QString grade;   // as the figures count it
    double area = 0;
};

// The register of the scope's reports, in the window's list order; throws AppError like count().
QVector<RegisterLine> registerLines(const QSqlDatabase &db, const Scope &scope);

} // namespace stats
