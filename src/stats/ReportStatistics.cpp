#include "ReportStatistics.h"

#include "AppError.h"
#include "AreaNumber.h"
#include "DangerGrade.h"
#include "RawSqlite.h"
#include "ReportGrading.h"
#include "Schema.h"
#include "Sql.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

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

// Whether the connection reaches a year on a database server rather than a file.
bool onServer(const QSqlDatabase &db)
{
    return db.driverName() == QLatin1String("QPSQL");
}

// The reports of the scope as a statement of its own, with its parameters; in the window's
// list order when `ordered`.
reportquery::Statement reportsOf(const QSqlDatabase &db, const Scope &scope, const QString &columns,
                                 bool ordered = true)
{
    const reportquery::Dialect dialect =
        onServer(db) ? reportquery::Dialect::Server : reportquery::Dialect::File;
    const reportquery::Statement base = scope.query
                                            ? reportquery::statementFor(*scope.query, dialect, true)
                                            : reportquery::everyReport(dialect, true);
    reportquery::Statement s;
    s.rows.table = QStringLiteral("(%1) as chosen").arg(base.sql);
    s.rows.condition = QStringLiteral("1 = 1");
    s.parameters = base.parameters;
    // Dates are stored as ISO text, with a time of day or, as other programs write them,
    // without: against a bare day, a text compares as its date does, so a whole day runs from
    // its own day to the next one.
    if (scope.from) {
        s.rows.condition += QStringLiteral(" and ApprDate >= :statFrom");
        s.parameters.insert(QStringLiteral("statFrom"), scope.from->toString(Qt::ISODate));
    }
    if (scope.to) {
        s.rows.condition += QStringLiteral(" and ApprDate < :statTo");
        s.parameters.insert(QStringLiteral("statTo"), scope.to->addDays(1).toString(Qt::ISODate));
    }
    // A server's rows have no order of their own (a file's keep the order they were stored in).
    if (ordered && dialect == reportquery::Dialect::Server) s.rows.order = QStringLiteral("rowid");
    s.sql = s.rows.statement(columns);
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

// An appraisal date and the month it is counted in.
struct Day
{
    QDate date;
    QString month;
};

Day dayOf(const QVariant &v)
{
    const QDate date = dateOf(v);
    return {date, monthOf(date)};
}

// An area column's value; none when it holds no number. Infinity or "not a number" makes the
// report's area, and every sum it is in, no number (NaN): shown as an error, never as a sum
// without it.
std::optional<double> areaValue(const QVariant &v)
{
    const std::optional<double> d = areanumber::parse(v.toString());
    if (d && !std::isfinite(*d)) return std::numeric_limits<double>::quiet_NaN();
    return d;
}

// What a function makes of a column's values, made once for each distinct value: a pass over
// a hundred thousand reports meets the same structures, dates and numbers again and again. A
// column of many distinct values is not remembered beyond a bound.
template <class T> struct Memo
{
    size_t bound = 4096;
    std::function<T(const QVariant &)> make;
    std::deque<std::string> texts;                 // the texts remembered
    std::unordered_map<std::string_view, T> known; // by a text's bytes
    T scratch;                                     // a value not remembered
};

// The rows of a statement. On a SQLite connection they are read straight from SQLite, and a
// text seen before costs no conversion; another driver's rows go through QSqlQuery. Either
// way a column's value is what QSqlQuery gives.
class Rows
{
public:
    Rows(const QSqlDatabase &db, const reportquery::Statement &statement, const QString &failure)
        : m_failure(failure)
    {
        if (sqlite3 *handle = rawsqlite::handleOf(db)) {
            m_raw.emplace(handle, statement.sql, QStringLiteral("%1失败").arg(failure));
            m_raw->bind(statement.parameters);
        } else {
            m_query = sql::exec(db, statement.sql, statement.parameters, failure);
        }
    }
    // The next row; false at the end. Throws AppError when the rows could not all be read (a
    // server gone in the middle): a part of them is never taken for all.
    bool next()
    {
        if (m_raw) return m_raw->next();
        if (m_query.next()) return true;
        if (m_query.lastError().isValid())
            throw AppError(
                QStringLiteral("%1失败：%2").arg(m_failure, sql::reason(m_query.lastError())));
        return false;
    }
    // The column's value as QSqlQuery gives it.
    QVariant value(int column) const
    {
        return m_raw ? m_raw->value(column) : m_query.value(column);
    }
    // What memo.make makes of the column's value.
    template <class T> const T &derived(int column, Memo<T> &memo)
    {
        std::string_view text;
        if (bytes(column, text) == SQLITE_TEXT && m_raw) {
            const auto known = memo.known.find(text);
            if (known != memo.known.end()) return known->second;
            if (memo.known.size() < memo.bound) {
                memo.texts.emplace_back(text);
                return memo.known.emplace(memo.texts.back(), memo.make(value(column)))
                    .first->second;
            }
        }
        memo.scratch = memo.make(value(column));
        return memo.scratch;
    }
    // The column's type (SQLITE_TEXT …) and its bytes (a number's own), which tell its values
    // apart; valid until the next call. Through QSqlQuery: the text's UTF-8, or null. Ask
    // before value(): SQLite converts a text to UTF-16 in place, and bytes that are no UTF-8
    // do not come back.
    int bytes(int column, std::string_view &out)
    {
        if (!m_raw) {
            const QVariant v = m_query.value(column);
            m_utf8 = v.toString().toUtf8();
            out = std::string_view(m_utf8.constData(), size_t(m_utf8.size()));
            return v.isNull() ? SQLITE_NULL : SQLITE_TEXT;
        }
        sqlite3_stmt *s = m_raw->get();
        const int type = sqlite3_column_type(s, column);
        const void *data = nullptr;
        size_t size = 0;
        if (type == SQLITE_TEXT) {
            data = sqlite3_column_text(s, column);
            size = size_t(sqlite3_column_bytes(s, column));
        } else if (type == SQLITE_INTEGER) {
            m_number = sqlite3_column_int64(s, column);
            data = &m_number;
            size = sizeof m_number;
        } else if (type == SQLITE_FLOAT) {
            const double d = sqlite3_column_double(s, column);
            std::memcpy(&m_number, &d, sizeof d);
            data = &m_number;
            size = sizeof m_number;
        } else if (type == SQLITE_BLOB) {
            data = sqlite3_column_blob(s, column);
            size = size_t(sqlite3_column_bytes(s, column));
        }
        out = std::string_view(static_cast<const char *>(data), size);
        return type;
    }
    // An area column's number: a stored number as it is (what its text would give), anything
    // else through its text.
    std::optional<double> area(int column) const
    {
        if (m_raw) {
            sqlite3_stmt *s = m_raw->get();
            const int type = sqlite3_column_type(s, column);
            if (type == SQLITE_NULL) return std::nullopt;
            if (type == SQLITE_INTEGER) return double(sqlite3_column_int64(s, column));
            if (type == SQLITE_FLOAT) {
                const double d = sqlite3_column_double(s, column);
                return std::isfinite(d) ? d : std::numeric_limits<double>::quiet_NaN();
            }
        }
        return areaValue(value(column));
    }

private:
    QString m_failure;
    std::optional<rawsqlite::Statement> m_raw;
    QSqlQuery m_query;
    QByteArray m_utf8;
    sqlite3_int64 m_number = 0;
};

// What a report's calculation rows are known by, as a column of its row: a file files them
// under the report number, a server under the report's row id.
// The grades of the reports graded by the 2016 method, by row id ("A级" …; "未评定" for one
// that could not be graded); the others are graded by their calculation tables.
QHash<qint64, QString> grades2016(const QSqlDatabase &db)
{
    QHash<qint64, QString> out;
    if (!reportgrading::hasTable(db)) return out;
    QSqlQuery q = sql::exec(db,
                            QStringLiteral("select ReportRow, Grade from ReportGrading where "
                                           "Method = %1")
                                .arg(reportgrading::Method2016),
                            {}, QStringLiteral("读取评定标准"));
    while (q.next()) {
        const QString grade = q.value(1).toString();
        out.insert(q.value(0).toLongLong(), grade.size() == 1 && grade.at(0) >= QLatin1Char('A') &&
                                                    grade.at(0) <= QLatin1Char('D')
                                                ? grade + QStringLiteral("级")
                                                : NotGraded);
    }
    return out;
}

const QString Method2016 = QStringLiteral("2016标准");
const QString Method1999 = QStringLiteral("1999标准");

// The report's row id beside its other columns, as reportsOf() chooses them.
QString reportRow()
{
    return QStringLiteral("report_row");
}

QString reportKey(const QSqlDatabase &db)
{
    // Named apart: a column named rowid would take the place of the rowid its order is by.
    return onServer(db) ? QStringLiteral("rowid::text as report_key")
                        : QStringLiteral("coalesce(FileNo, '')");
}

// A report number as a key: its type and bytes.
std::string numberKey(int type, std::string_view bytes)
{
    std::string key(1, char(type));
    key.append(bytes);
    return key;
}

// A whole pass over a report database reads a gigabyte of pages for the few columns that
// follow the long texts: mapped, they are not copied out of the page cache one by one.
void readMapped(const QSqlDatabase &db)
{
    if (sqlite3 *handle = rawsqlite::handleOf(db))
        sqlite3_exec(handle, "PRAGMA mmap_size = 2147418112", nullptr, nullptr, nullptr);
}

QString gradeOfCounts(const assess::MemberCounts &counts)
{
    const assess::MemberCount *all[] = {
        &counts.foundation,  &counts.columns,        &counts.walls, &counts.mainBeams,
        &counts.roofTrusses, &counts.secondaryBeams, &counts.slabs, &counts.enclosure};
    if (std::all_of(std::begin(all), std::end(all),
                    [](const assess::MemberCount *c) { return c->total == 0; }))
        return NotGraded;
    const QString grade = assess::ComputeDangerGrade(counts).grade;
    // The whole foundation or structure dangerous is grade D, however it is written.
    return grade.startsWith(QLatin1Char('D')) ? QStringLiteral("D级") : grade;
}

// The calculation rows of every report number, counted as the grade command counts a table:
// one pass over CalcuData in the order it is stored (a report's rows keep their order), each
// row added to the tally of its number.
class Grades
{
public:
    Grades(const QSqlDatabase &db, const std::atomic_bool *cancelled)
    {
        using namespace calcudata;
        // On a server a report's rows are its own, known by its row id (reportKey()).
        reportquery::Statement rows;
        const QString texts =
            QStringLiteral("BldgConstitute, ComponentName, ComponentTotal, DangerComponentNumber");
        if (onServer(db)) {
            rows.rows = {QStringLiteral("CalcuData"), QStringLiteral("report_id is not null"),
                         QStringLiteral("rowid")};
            rows.sql = rows.rows.statement(QStringLiteral("report_id::text, ") + texts);
        } else {
            rows.rows = {QStringLiteral("CalcuData")};
            rows.sql = rows.rows.statement(QStringLiteral("FileNo, ") + texts);
        }
        Rows q(db, rows, QStringLiteral("读取计算表"));
        // How a row counts depends on its four texts alone, and a year repeats them again and
        // again: each column's texts are numbered, and a row is known by its four numbers.
        std::array<QHash<QString, int>, 4> numbered;
        std::array<Memo<int>, 4> ids;
        for (int c = 0; c < 4; ++c) {
            ids[c].make = [&numbered, c](const QVariant &v) {
                QHash<QString, int> &known = numbered[c];
                const QString text = v.toString();
                const auto found = known.constFind(text);
                if (found != known.cend()) return *found;
                const int id = int(known.size());
                known.insert(text, id);
                return id;
            };
        }
        std::unordered_map<quint64, std::optional<assess::CountedRow>> counted;
        std::string lastNumber;
        int lastType = 0;
        Tally *tally = nullptr;
        for (int n = 0; q.next(); ++n) {
            if (cancelled && n % 1024 == 0 && cancelled->load()) return;
            std::string_view number;
            const int type = q.bytes(0, number);
            if (!tally || type != lastType || number != lastNumber) {
                // a report's rows mostly follow each other
                lastNumber.assign(number);
                lastType = type;
                tally = &m_tallies[numberKey(type, number)];
            }
            if (tally->refused) continue;
            quint64 rowKey = 0;
            bool keyed = true;
            for (int c = 0; c < 4; ++c) {
                const int id = q.derived(c + 1, ids[c]);
                keyed = keyed && id < 0x10000;
                rowKey = rowKey << 16 | quint64(id & 0xffff);
            }
            if (!keyed) {
                add(*tally, countedRowOf(q));
                continue;
            }
            auto known = counted.find(rowKey);
            if (known == counted.end()) known = counted.emplace(rowKey, countedRowOf(q)).first;
            add(*tally, known->second);
        }
    }
    // The grade of the report number in the column of q's row.
    QString of(Rows &q, int column) const
    {
        std::string_view number;
        const int type = q.bytes(column, number);
        return of(numberKey(type, number));
    }
    // The grade of a report number as numberKey() gives it.
    QString of(const std::string &key) const
    {
        const auto found = m_tallies.find(key);
        if (found == m_tallies.end()) return NotGraded;
        const Tally &tally = found->second;
        if (tally.grade.isNull())
            tally.grade = tally.refused ? CannotGrade : gradeOfCounts(tally.counts);
        return tally.grade;
    }

private:
    struct Tally
    {
        assess::MemberCounts counts;
        qsizetype rows = 0;
        bool refused = false;
        mutable QString grade; // worked out when first asked
    };

    // How the row q stands on counts; none when the grade command refuses it.
    static std::optional<assess::CountedRow> countedRowOf(const Rows &q)
    {
        using namespace calcudata;
        CalcuRow row;
        row[ColBldgConstitute] = q.value(1).toString();
        row[ColComponentName] = q.value(2).toString();
        row[ColComponentTotal] = q.value(3).toString();
        row[ColDangerComponentNumber] = q.value(4).toString();
        try {
            return assess::CountedRowOf(row, 0);
        } catch (const AppError &) {
            return std::nullopt;
        }
    }
    static void add(Tally &tally, const std::optional<assess::CountedRow> &row)
    {
        try {
            if (!row) throw AppError(CannotGrade);
            assess::AddCountedRow(tally.counts, *row, tally.rows++);
        } catch (const AppError &) {
            tally.refused = true;
        }
    }
    std::unordered_map<std::string, Tally> m_tallies;
};

// Opens another connection to what `db` reads, on the thread that calls it: the same file read
// only, or the same server, user and year. Empty where that cannot be done (a database in
// memory).
std::function<sql::Connection()> anotherConnection(const QSqlDatabase &db)
{
    if (sqlite3 *handle = rawsqlite::handleOf(db)) {
        const char *file = sqlite3_db_filename(handle, "main");
        if (!file || !*file) return {};
        return [path = QString::fromUtf8(file)] {
            return sql::Connection::openSqlite(
                path, QStringLiteral("grades"),
                QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"),
                QStringLiteral("读取计算表"));
        };
    }
    if (!onServer(db)) return {};
    // The year is the schema the connection searches.
    QSqlQuery q = sql::exec(db, QStringLiteral("select current_setting('search_path')"), {},
                            QStringLiteral("读取计算表"));
    const QString searchPath = q.next() ? q.value(0).toString() : QString();
    return [from = db.connectionName(), searchPath] {
        sql::Connection own(sql::uniqueConnectionName(QStringLiteral("grades")));
        QSqlDatabase copy = QSqlDatabase::cloneDatabase(from, own.name());
        if (!copy.open())
            throw AppError(QStringLiteral("读取计算表失败：%1").arg(sql::reason(copy.lastError())));
        sql::exec(copy, QStringLiteral("select set_config('search_path', :path, false)"),
                  {{QStringLiteral("path"), searchPath}}, QStringLiteral("读取计算表"));
        return own;
    };
}

// The grades of a report database counted on a thread and a connection of their own while the
// caller reads the reports; through the caller's connection, first, where that cannot be done.
class GradesMeanwhile
{
public:
    GradesMeanwhile(const QSqlDatabase &db, const std::atomic_bool *cancelled)
    {
        const std::function<sql::Connection()> another = anotherConnection(db);
        if (!another) {
            m_grades.emplace(db, cancelled);
            return;
        }
        m_thread = std::thread([this, another, cancelled] {
            try {
                const sql::Connection own = another();
                readMapped(own.database());
                m_grades.emplace(own.database(), cancelled);
            } catch (...) {
                m_failure = std::current_exception();
            }
        });
    }
    ~GradesMeanwhile()
    {
        if (m_thread.joinable()) m_thread.join();
    }
    GradesMeanwhile(const GradesMeanwhile &) = delete;
    GradesMeanwhile &operator=(const GradesMeanwhile &) = delete;

    // Waits for them; throws what counting them threw.
    const Grades &get()
    {
        if (m_thread.joinable()) m_thread.join();
        if (m_failure) std::rethrow_exception(m_failure);
        return *m_grades;
    }

private:
    std::optional<Grades> m_grades;
    std::exception_ptr m_failure;
    std::thread m_thread;
};

// The report numbers of a pass, one after another in one buffer, as numberKey() gives them.
class ReportNumbers
{
public:
    void add(int type, std::string_view number)
    {
        m_begins.push_back(m_bytes.size());
        m_bytes.push_back(char(type));
        m_bytes.append(number);
    }
    std::string at(size_t i) const
    {
        const size_t begin = m_begins[i];
        const size_t end = i + 1 < m_begins.size() ? m_begins[i + 1] : m_bytes.size();
        return m_bytes.substr(begin, end - begin);
    }

private:
    std::string m_bytes;
    std::vector<size_t> m_begins; // where each number begins
};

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
    if (grouping == Grouping::Method) {
        for (const QString &key : {Method2016, Method1999})
            out << found.value(key, Group{key, 0, 0});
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

// Each grouping's groups in the order they were met, and where each key's group is.
class GroupTallies
{
public:
    int groupOf(int grouping, const QString &key)
    {
        const auto known = m_placeOf[grouping].constFind(key);
        if (known != m_placeOf[grouping].cend()) return *known;
        m_met[grouping].append(Group{key, 0, 0});
        return *m_placeOf[grouping].insert(key, int(m_met[grouping].size() - 1));
    }
    void add(int grouping, int group, double area)
    {
        Group &g = m_met[grouping][group];
        g.reports += 1;
        g.area += area;
    }
    // A column's texts to their groups, each stored text looked up once however many there are
    // (an appraiser's name with a date in it makes tens of thousands): a row then costs no
    // conversion nor hashing of a QString.
    Memo<int> textGroups(Grouping grouping)
    {
        Memo<int> memo;
        memo.bound = std::numeric_limits<size_t>::max();
        memo.make = [this, g = int(grouping)](const QVariant &v) { return groupOf(g, textOf(v)); };
        return memo;
    }
    QHash<QString, Group> found(int grouping) const
    {
        QHash<QString, Group> out;
        out.reserve(m_met[grouping].size());
        for (const Group &group : m_met[grouping])
            out.insert(group.key, group);
        return out;
    }

private:
    std::array<QVector<Group>, GroupingCount> m_met;
    std::array<QHash<QString, int>, GroupingCount> m_placeOf;
};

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
    case Grouping::Method:
        return QStringLiteral("评定标准");
    }
    return {};
}

QString gradeOf(const calcudata::CalcuRows &rows)
{
    try {
        return gradeOfCounts(assess::CountMembers(rows));
    } catch (const AppError &) {
        return CannotGrade;
    }
}

QVector<Group> firstGroups(const QVector<Group> &groups, int limit)
{
    if (groups.size() <= limit || limit < 2) return groups;
    QVector<Group> out = groups.mid(0, limit - 1);
    Group rest{QStringLiteral("其余 %1 组").arg(groups.size() - (limit - 1)), 0, 0};
    for (qsizetype i = limit - 1; i < groups.size(); ++i) {
        rest.reports += groups.at(i).reports;
        rest.area += groups.at(i).area;
    }
    out << rest;
    return out;
}

double areaOf(const QVariantList &areas)
{
    double sum = 0;
    for (const QVariant &v : areas) {
        if (const std::optional<double> value = areaValue(v)) sum += *value;
    }
    return sum;
}

namespace {

// How many reports the scope counts, for the progress.
qint64 reportCount(const QSqlDatabase &db, const Scope &scope)
{
    const reportquery::Statement all = reportsOf(db, scope, QStringLiteral("count(*)"), false);
    QSqlQuery n = sql::exec(db, all.sql, all.parameters, QStringLiteral("统计鉴定报告"));
    return n.next() ? n.value(0).toLongLong() : 0;
}

} // namespace

std::optional<Figures> count(const QSqlDatabase &db, const Scope &scope,
                             const std::function<void(int permille)> &progress,
                             const std::atomic_bool *cancelled)
{
    readMapped(db);
    GradesMeanwhile grades(db, cancelled);
    const qint64 total = progress ? reportCount(db, scope) : 0;
    QStringList columns = {reportKey(db), QStringLiteral("StrucStyle"),
                           QStringLiteral("BldgPurpose"), QStringLiteral("ApprDate"),
                           QStringLiteral("Appraiser")};
    for (const char *area : AreaColumns)
        columns << QLatin1String(area);
    columns << reportRow();
    // Reports graded by the 2016 method count by that grade, the others by their tables. Read
    // first: a server's connection reads one statement at a time.
    const QHash<qint64, QString> by2016 = grades2016(db);
    Rows q(db, reportsOf(db, scope, columns.join(QLatin1Char(','))),
           QStringLiteral("统计鉴定报告"));
    QHash<qsizetype, QString> graded2016; // by the report's place in the count

    GroupTallies tallies;
    const auto addAt = [&tallies](Grouping grouping, int group, double area) {
        tallies.add(int(grouping), group, area);
    };
    const auto addTo = [&tallies](int grouping, const QString &key, double area) {
        tallies.add(grouping, tallies.groupOf(grouping, key), area);
    };
    std::array<Memo<int>, 3> texts = {tallies.textGroups(Grouping::Structure),
                                      tallies.textGroups(Grouping::Purpose),
                                      tallies.textGroups(Grouping::Appraiser)};
    Memo<Day> days;
    days.make = dayOf;
    // The grades may still be counted: each report's number and area wait for them.
    ReportNumbers numbers;
    std::vector<double> areas;
    Figures figures;
    while (q.next()) {
        if (cancelled && figures.reports % 1024 == 0 && cancelled->load()) return std::nullopt;
        double area = 0;
        for (int c = 0; c < 5; ++c) {
            if (const std::optional<double> value = q.area(5 + c)) area += *value;
        }
        const Day &day = q.derived(3, days);
        if (day.date.isValid()) {
            if (!figures.firstDate.isValid() || day.date < figures.firstDate)
                figures.firstDate = day.date;
            if (!figures.lastDate.isValid() || day.date > figures.lastDate)
                figures.lastDate = day.date;
        }
        std::string_view number;
        const int type = q.bytes(0, number);
        numbers.add(type, number);
        areas.push_back(area);
        addAt(Grouping::Structure, q.derived(1, texts[0]), area);
        addAt(Grouping::Purpose, q.derived(2, texts[1]), area);
        addTo(int(Grouping::Month), day.month, area);
        addAt(Grouping::Appraiser, q.derived(4, texts[2]), area);
        const auto own =
            by2016.isEmpty() ? by2016.cend() : by2016.constFind(q.value(10).toLongLong());
        if (own != by2016.cend()) graded2016.insert(qsizetype(areas.size() - 1), *own);
        addTo(int(Grouping::Method), own != by2016.cend() ? Method2016 : Method1999, area);
        figures.reports += 1;
        figures.area += area;
        if (progress && total > 0 && figures.reports % 4096 == 0)
            progress(int(qMin<qint64>(999, figures.reports * 1000 / total)));
    }
    const Grades &graded = grades.get();
    if (cancelled && cancelled->load()) return std::nullopt;
    for (size_t i = 0; i < areas.size(); ++i) {
        const auto own = graded2016.constFind(qsizetype(i));
        addTo(int(Grouping::Grade), own != graded2016.cend() ? *own : graded.of(numbers.at(i)),
              areas[i]);
    }
    for (int g = 0; g < GroupingCount; ++g)
        figures.groups[g] = ordered(Grouping(g), tallies.found(g));
    if (progress) progress(1000);
    return figures;
}

QVector<RegisterLine> registerLines(const QSqlDatabase &db, const Scope &scope)
{
    readMapped(db);
    const Grades grades(db, nullptr);
    QStringList columns = {QStringLiteral("coalesce(FileNo, '')"), QStringLiteral("Client"),
                           QStringLiteral("Address"), QStringLiteral("ApprDate")};
    for (const char *area : AreaColumns)
        columns << QLatin1String(area);
    columns << reportKey(db) << reportRow();
    const QHash<qint64, QString> by2016 = grades2016(db);
    Rows q(db, reportsOf(db, scope, columns.join(QLatin1Char(','))),
           QStringLiteral("读取鉴定报告"));
    QVector<RegisterLine> lines;
    while (q.next()) {
        double area = 0;
        for (int c = 0; c < 5; ++c) {
            if (const std::optional<double> value = q.area(4 + c)) area += *value;
        }
        const auto own = by2016.constFind(q.value(10).toLongLong());
        QString grade = own != by2016.cend() ? *own : grades.of(q, 9);
        lines.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                      dateOf(q.value(3)), std::move(grade), area});
    }
    return lines;
}

} // namespace stats
