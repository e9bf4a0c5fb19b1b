#include "ReportStatistics.h"

#include "AppError.h"
#include "AppState.h"
#include "AreaNumber.h"
#include "DangerGrade.h"
#include "RawSqlite.h"
#include "ReportGrading.h"
#include "SafeFile.h"
#include "Schema.h"
#include "Sql.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/stat.h>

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

// Byte strings numbered in the order they are first met, in one flat table: a year's report
// numbers and calculation rows are looked up millions of times, and a node of a hash map each
// would cost a cache miss or two at every look-up.
class Numbering
{
public:
    // The number of the bytes; -1 when they were never added.
    int find(std::string_view bytes) const
    {
        if (m_slots.empty()) return -1;
        const Slot &slot = m_slots[slotOf(bytes, hashOf(bytes))];
        return slot.number;
    }
    // The number of the bytes, numbering them when they are new.
    int add(std::string_view bytes)
    {
        if ((size() + 1) * 2 > m_slots.size()) grow();
        const quint64 hash = hashOf(bytes);
        Slot &slot = m_slots[slotOf(bytes, hash)];
        if (slot.number >= 0) return slot.number;
        slot = {hash, int(size())};
        m_bytes.append(bytes);
        m_ends.push_back(m_bytes.size());
        return slot.number;
    }
    size_t size() const { return m_ends.size(); }
    std::string_view at(int number) const
    {
        const size_t begin = number > 0 ? m_ends[size_t(number) - 1] : 0;
        return std::string_view(m_bytes).substr(begin, m_ends[size_t(number)] - begin);
    }

private:
    struct Slot
    {
        quint64 hash = 0;
        int number = -1;
    };
    static quint64 hashOf(std::string_view bytes) { return std::hash<std::string_view>()(bytes); }
    // The slot of the bytes, or the empty slot where they would go.
    size_t slotOf(std::string_view bytes, quint64 hash) const
    {
        const size_t mask = m_slots.size() - 1;
        for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
            const Slot &slot = m_slots[i];
            if (slot.number < 0 || (slot.hash == hash && at(slot.number) == bytes)) return i;
        }
    }
    void grow()
    {
        std::vector<Slot> old(std::max<size_t>(1024, m_slots.size() * 2));
        old.swap(m_slots);
        const size_t mask = m_slots.size() - 1;
        for (const Slot &slot : old) {
            if (slot.number < 0) continue;
            size_t i = size_t(slot.hash) & mask;
            while (m_slots[i].number >= 0)
                i = (i + 1) & mask;
            m_slots[i] = slot;
        }
    }

    std::vector<Slot> m_slots; // a power of two of them, at most half taken
    std::string m_bytes;       // every string, one after another
    std::vector<size_t> m_ends;
};

// What a function makes of a column's values, made once for each distinct value: a pass over
// a hundred thousand reports meets the same structures, dates and numbers again and again. A
// column of many distinct values is not remembered beyond a bound.
template <class T> struct Memo
{
    size_t bound = 4096;
    std::function<T(const QVariant &)> make;
    // The key a text is remembered by where texts that differ make the same value (a date's
    // day for a date with its time of day); written into the buffer. None: the text itself.
    std::string_view (*keyOf)(std::string_view text, char *buffer) = nullptr;
    Numbering known;       // the texts remembered, by their bytes
    std::vector<T> values; // by the texts' numbers
    T scratch;             // a value not remembered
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
    // A column of whole numbers (a row id).
    qint64 integer(int column) const
    {
        return m_raw ? qint64(sqlite3_column_int64(m_raw->get(), column))
                     : m_query.value(column).toLongLong();
    }
    // What memo.make makes of the column's value.
    template <class T> const T &derived(int column, Memo<T> &memo)
    {
        std::string_view text;
        if (bytes(column, text) == SQLITE_TEXT && m_raw) {
            char buffer[16];
            if (memo.keyOf) text = memo.keyOf(text, buffer);
            const int known = memo.known.find(text);
            if (known >= 0) return memo.values[size_t(known)];
            if (memo.known.size() < memo.bound) {
                memo.known.add(text);
                memo.values.push_back(memo.make(value(column)));
                return memo.values.back();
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
        sqlite3_value *v = cell(column);
        const int type = sqlite3_value_type(v);
        const void *data = nullptr;
        size_t size = 0;
        if (type == SQLITE_TEXT) {
            data = sqlite3_value_text(v);
            size = size_t(sqlite3_value_bytes(v));
        } else if (type == SQLITE_INTEGER) {
            m_number = sqlite3_value_int64(v);
            data = &m_number;
            size = sizeof m_number;
        } else if (type == SQLITE_FLOAT) {
            const double d = sqlite3_value_double(v);
            std::memcpy(&m_number, &d, sizeof d);
            data = &m_number;
            size = sizeof m_number;
        } else if (type == SQLITE_BLOB) {
            data = sqlite3_value_blob(v);
            size = size_t(sqlite3_value_bytes(v));
        }
        out = std::string_view(static_cast<const char *>(data), size);
        return type;
    }
    // An area column's number: a stored number as it is (what its text would give), anything
    // else through its text.
    std::optional<double> area(int column) const
    {
        if (m_raw) {
            sqlite3_value *v = cell(column);
            const int type = sqlite3_value_type(v);
            if (type == SQLITE_NULL) return std::nullopt;
            if (type == SQLITE_INTEGER) return double(sqlite3_value_int64(v));
            if (type == SQLITE_FLOAT) {
                const double d = sqlite3_value_double(v);
                return std::isfinite(d) ? d : std::numeric_limits<double>::quiet_NaN();
            }
        }
        return areaValue(value(column));
    }

private:
    // The column's value in the row, read through SQLite's value functions: the statement's
    // column functions would take the connection's lock at every call, and a row is read by
    // one thread, the statement's.
    sqlite3_value *cell(int column) const { return sqlite3_column_value(m_raw->get(), column); }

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
QString grade2016(const QString &grade)
{
    return grade.size() == 1 && grade.at(0) >= QLatin1Char('A') && grade.at(0) <= QLatin1Char('D')
               ? grade + QStringLiteral("级")
               : NotGraded;
}

QHash<qint64, QString> grades2016(const QSqlDatabase &db)
{
    QHash<qint64, QString> out;
    if (!reportgrading::hasTable(db)) return out;
    QSqlQuery q = sql::exec(db,
                            QStringLiteral("select ReportRow, Grade from ReportGrading where "
                                           "Method = %1")
                                .arg(reportgrading::Method2016),
                            {}, QStringLiteral("读取评定标准"));
    while (q.next())
        out.insert(q.value(0).toLongLong(), grade2016(q.value(1).toString()));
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
    static constexpr size_t CountedRowsBound = 65536;
    // Of a file's rows, those whose row ids lie in `rows` when given (a share of the table).
    Grades(const QSqlDatabase &db, const std::atomic_bool *cancelled,
           const QString &rows = QString())
    {
        using namespace calcudata;
        // On a server a report's rows are its own, known by its row id (reportKey()).
        reportquery::Statement statement;
        const QString texts =
            QStringLiteral("BldgConstitute, ComponentName, ComponentTotal, DangerComponentNumber");
        if (onServer(db)) {
            statement.rows = {QStringLiteral("CalcuData"), QStringLiteral("report_id is not null"),
                              QStringLiteral("rowid")};
            statement.sql = statement.rows.statement(QStringLiteral("report_id::text, ") + texts);
        } else {
            statement.rows = {QStringLiteral("CalcuData"), rows};
            statement.sql = statement.rows.statement(QStringLiteral("FileNo, ") + texts);
        }
        Rows q(db, statement, QStringLiteral("读取计算表"));
        // How a row counts depends on its four texts alone, and a year repeats them again and
        // again: a row is known by their types and bytes (which tell their values apart), up
        // to a bound on the rows remembered.
        Numbering rowKeys;
        std::vector<std::optional<assess::CountedRow>> counted;
        std::string rowKey;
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
                const int place = m_numbers.add(numberKey(type, number));
                if (size_t(place) == m_tallies.size()) m_tallies.emplace_back();
                tally = &m_tallies[size_t(place)];
            }
            if (tally->refused) continue;
            rowKey.clear();
            for (int c = 1; c <= 4; ++c) {
                std::string_view text;
                rowKey += char(q.bytes(c, text));
                const auto size = quint32(text.size());
                rowKey.append(reinterpret_cast<const char *>(&size), sizeof size);
                rowKey.append(text);
            }
            int known = rowKeys.find(rowKey);
            if (known < 0) {
                if (counted.size() >= CountedRowsBound) {
                    add(*tally, countedRowOf(q));
                    continue;
                }
                known = rowKeys.add(rowKey);
                counted.push_back(countedRowOf(q));
            }
            add(*tally, counted[size_t(known)]);
        }
    }
    // The grade of the report number in the column of q's row.
    QString of(Rows &q, int column) const
    {
        std::string_view number;
        const int type = q.bytes(column, number);
        return of(numberKey(type, number));
    }
    // The grade of a report number whose rows are counted in shares of the table, one after
    // another: the grade command's count of all its rows (no share refuses a row, and no sum
    // passes the limit, as the counts only grow).
    static QString across(const std::vector<const Grades *> &shares, std::string_view key)
    {
        if (shares.size() == 1) return shares.front()->of(key);
        assess::MemberCounts sum;
        bool found = false;
        for (const Grades *share : shares) {
            const int place = share->m_numbers.find(key);
            if (place < 0) continue;
            const Tally &tally = share->m_tallies[size_t(place)];
            if (tally.refused) return CannotGrade;
            found = true;
            if (!addCounts(sum, tally.counts)) return CannotGrade;
        }
        return found ? gradeOfCounts(sum) : NotGraded;
    }
    // The grade of a report number as numberKey() gives it.
    QString of(std::string_view key) const
    {
        const int place = m_numbers.find(key);
        if (place < 0) return NotGraded;
        const Tally &tally = m_tallies[size_t(place)];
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
    // Adds the counts of a share; false when a group's total passes the grade command's limit.
    static bool addCounts(assess::MemberCounts &sum, const assess::MemberCounts &share)
    {
        constexpr qint64 limit = std::numeric_limits<qint32>::max();
        bool within = true;
        for (const assess::MemberGroup group :
             {&assess::MemberCounts::foundation, &assess::MemberCounts::columns,
              &assess::MemberCounts::walls, &assess::MemberCounts::mainBeams,
              &assess::MemberCounts::roofTrusses, &assess::MemberCounts::secondaryBeams,
              &assess::MemberCounts::slabs, &assess::MemberCounts::enclosure}) {
            (sum.*group).total += (share.*group).total;
            (sum.*group).dangerous += (share.*group).dangerous;
            within = within && (sum.*group).total <= limit;
        }
        return within;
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
    Numbering m_numbers;          // the report numbers as numberKey() gives them
    std::vector<Tally> m_tallies; // by their numbers' places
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
    std::string_view at(size_t i) const
    {
        const size_t begin = m_begins[i];
        const size_t end = i + 1 < m_begins.size() ? m_begins[i + 1] : m_bytes.size();
        return std::string_view(m_bytes).substr(begin, end - begin);
    }

private:
    std::string m_bytes;
    std::vector<size_t> m_begins; // where each number begins
};

// A text's UTF-16 code units as bytes: a key of a Numbering.
std::string_view unitsOf(const QString &text)
{
    return {reinterpret_cast<const char *>(text.constData()), size_t(text.size()) * sizeof(QChar)};
}

// The group of the key among those met; a group of none when there is none.
Group groupNamed(const QVector<Group> &met, const QString &key)
{
    const auto found =
        std::find_if(met.cbegin(), met.cend(), [&](const Group &g) { return g.key == key; });
    return found != met.cend() ? *found : Group{key, 0, 0};
}

// The first four code units of a text, the first the highest: two texts whose leads differ
// compare as their leads do (a shorter text's missing units count as 0, below any other), so
// most comparisons of a sort never reach the texts.
quint64 leadOf(const QString &text)
{
    quint64 lead = 0;
    for (qsizetype i = 0; i < 4; ++i)
        lead = (lead << 16) | (i < text.size() ? text.at(i).unicode() : 0u);
    return lead;
}

// Groups in the order the statistics show them: the grades as listed, months in time, the
// rest by the number of reports (then by name); the empty value last. `met` holds each key
// once.
QVector<Group> ordered(Grouping grouping, const QVector<Group> &met)
{
    QVector<Group> out;
    if (grouping == Grouping::Grade) {
        for (const QString &key : gradeKeys())
            out << groupNamed(met, key);
        if (std::any_of(met.cbegin(), met.cend(),
                        [](const Group &g) { return g.key == CannotGrade; }))
            out << groupNamed(met, CannotGrade);
        return out;
    }
    if (grouping == Grouping::Method) {
        for (const QString &key : {Method2016, Method1999})
            out << groupNamed(met, key);
        return out;
    }
    // Sorted by what decides the order, held side by side; the groups follow.
    struct Place
    {
        bool last;
        qint64 reports;
        quint64 lead;
        const Group *group;
    };
    const QString last = grouping == Grouping::Month ? NoDate : NoValue;
    const bool byReports = grouping != Grouping::Month;
    std::vector<Place> places;
    places.reserve(size_t(met.size()));
    for (const Group &g : met)
        places.push_back({g.key == last, byReports ? g.reports : 0, leadOf(g.key), &g});
    std::sort(places.begin(), places.end(), [](const Place &a, const Place &b) {
        if (a.last != b.last) return b.last;
        if (a.reports != b.reports) return a.reports > b.reports;
        if (a.lead != b.lead) return a.lead < b.lead;
        return a.group->key < b.group->key;
    });
    out.reserve(met.size());
    for (const Place &p : places)
        out << *p.group;
    return out;
}

// Each grouping's groups in the order they were met, and where each key's group is.
class GroupTallies
{
public:
    int groupOf(int grouping, const QString &key)
    {
        Numbering &places = m_placeOf[size_t(grouping)];
        const size_t before = places.size();
        const int place = places.add(unitsOf(key));
        if (places.size() > before) m_met[grouping].append(Group{key, 0, 0});
        return place;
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
    // The groups met, each key once.
    const QVector<Group> &met(int grouping) const { return m_met[grouping]; }

private:
    std::array<QVector<Group>, GroupingCount> m_met;
    // The keys' places in m_met: tens of thousands of appraisers are found without a QString
    // hash each (QHash works every hash out again as it grows).
    std::array<Numbering, GroupingCount> m_placeOf;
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

// The grades as the statistics group them, in one list: gradeKeys() and then CannotGrade.
qint8 gradeIndex(const QString &grade)
{
    const qsizetype found = gradeKeys().indexOf(grade);
    return qint8(found >= 0 ? found : gradeKeys().size());
}

QString gradeAt(qint8 index)
{
    return index < gradeKeys().size() ? gradeKeys().at(index) : CannotGrade;
}

// A stored date with its time of day ("2024-03-05 10:20:30", as this program stores them) is
// counted on its day whatever the time: remembered by the day, a year's dates cost one
// conversion a day instead of one a report.
std::string_view dayKey(std::string_view text, char *buffer)
{
    static constexpr char Shape[] = "dddd-dd-dd dd:dd:dd";
    if (text.size() != sizeof Shape - 1) return text;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (Shape[i] == 'd' ? !digit : text[i] != Shape[i]) return text;
    }
    const auto two = [&](size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
    if (two(11) > 23 || two(14) > 59 || two(17) > 59) return text;
    // Marked apart from any text of ten characters.
    std::memcpy(buffer, text.data(), 10);
    buffer[10] = '\x01';
    return {buffer, 11};
}

// The row ids from `first` to `last`, both counted.
struct RowRange
{
    qint64 first = 0;
    qint64 last = -1;
    QString sql(const QString &column) const
    {
        return QStringLiteral("%1 between %2 and %3").arg(column).arg(first).arg(last);
    }
};

// A table's row ids in `parts` ranges of equal span, in order (empty ones for an empty table).
std::vector<RowRange> splitRows(const QSqlDatabase &db, const QString &table, int parts)
{
    // Asked apart: SQLite reads only the ends of the table for one min() or max(), not for both.
    QSqlQuery q =
        sql::exec(db,
                  QStringLiteral("select (select min(rowid) from %1), (select max(rowid) from %1)")
                      .arg(table),
                  {}, QStringLiteral("统计鉴定报告"));
    std::vector<RowRange> out(size_t(parts), RowRange{});
    if (!q.next() || q.value(0).isNull()) return out;
    const qint64 first = q.value(0).toLongLong();
    const qint64 last = q.value(1).toLongLong();
    // The span may pass the range of a signed row id; the arithmetic wraps as row ids do.
    const quint64 span = quint64(last) - quint64(first);
    const auto start = [&](int k) {
        const auto n = quint64(parts);
        return qint64(quint64(first) + span / n * quint64(k) + span % n * quint64(k) / n);
    };
    for (int k = 0; k < parts; ++k)
        out[size_t(k)] = {k == 0 ? first : start(k) + 1, k + 1 == parts ? last : start(k + 1)};
    return out;
}

// The reports of a range of row ids graded by the 2016 method, read beside the reports in the
// order of their row ids.
class Graded2016
{
public:
    Graded2016(const QSqlDatabase &db, const RowRange &range)
    {
        if (!reportgrading::hasTable(db)) return;
        reportquery::Statement statement;
        statement.rows = {QStringLiteral("ReportGrading"),
                          QStringLiteral("Method = %1 and %2")
                              .arg(reportgrading::Method2016)
                              .arg(range.sql(QStringLiteral("ReportRow"))),
                          QStringLiteral("ReportRow")};
        statement.sql = statement.rows.statement(QStringLiteral("ReportRow, Grade"));
        m_rows.emplace(db, statement, QStringLiteral("读取评定标准"));
        advance();
    }
    // The grade of the report (gradeIndex()) when the 2016 method grades it; asked in the
    // order of the row ids.
    std::optional<qint8> of(qint64 reportRow)
    {
        while (m_valid && m_row < reportRow)
            advance();
        if (!m_valid || m_row != reportRow) return std::nullopt;
        return gradeIndex(grade2016(m_rows->value(1).toString()));
    }

private:
    void advance()
    {
        m_valid = m_rows->next();
        if (m_valid) m_row = m_rows->integer(0);
    }
    std::optional<Rows> m_rows;
    bool m_valid = false;
    qint64 m_row = 0;
};

// A report of a share: its area and, for each grouping but the grade and method, the place of
// its key in the share's keys.
struct ShareLine
{
    double area = 0;
    std::array<int, 4> groups{}; // structure, purpose, appraiser, month
    int date = 0;                // the place of its stored date among the share's dates
    qint8 grade = -1;            // gradeIndex(); by the calculation rows until known
    bool by2016 = false;         // graded by the 2016 method
};

// A stored appraisal date as a scope's range compares it: its type and bytes (a text with its
// time of day by the day, dayKey(), which compares with any bare day as the text does), and
// the day it is counted on.
struct StoredDate
{
    int type = SQLITE_NULL;
    std::string bytes;
    QDate day;
};

// The reports of a share as counted: a line each, in the order of their row ids, the keys the
// lines name and the dates they were appraised on.
struct Counted
{
    std::vector<ShareLine> lines;
    std::array<QVector<QString>, 4> keys; // by ShareGroupings
    std::vector<StoredDate> dates;
};

constexpr std::array<Grouping, 4> ShareGroupings = {Grouping::Structure, Grouping::Purpose,
                                                    Grouping::Appraiser, Grouping::Month};

// A day counted and the place of its month among the share's keys.
struct ShareDay
{
    QDate date;
    int month = 0;
};

// One share of a file's reports and calculation rows (a range of row ids of each), counted on
// a thread and a connection of its own. The shares together count what one pass counts, and
// are added up in their order, report by report, so that every sum is formed as one pass
// forms it.
class Share
{
public:
    Share(RowRange reports, RowRange calcuRows) : m_reports(reports), m_calcuRows(calcuRows) {}

    void countCalcuRows(const QSqlDatabase &db, const std::atomic_bool *cancelled)
    {
        m_grades.emplace(db, cancelled, m_calcuRows.sql(QStringLiteral("rowid")));
        m_done = 500;
    }
    void countReports(const QSqlDatabase &db, const Scope &scope,
                      const std::atomic_bool *cancelled);
    // Each report's grade, when the calculation rows of every share are counted.
    void grade(const std::vector<const Grades *> &all, const std::atomic_bool *cancelled)
    {
        for (size_t i = 0; i < counted.lines.size(); ++i) {
            if (cancelled && i % 1024 == 0 && cancelled->load()) return;
            ShareLine &line = counted.lines[i];
            if (line.grade < 0) line.grade = gradeIndex(Grades::across(all, m_numbers.at(i)));
        }
    }
    const Grades *grades() const { return m_grades ? &*m_grades : nullptr; }
    // The share done, in thousandths (half for the calculation rows).
    int done() const { return m_done.load(); }

    std::function<void()> tick; // now and then while the reports are counted
    Counted counted;

private:
    int keyOf(int grouping, const QString &key)
    {
        Numbering &places = m_places[size_t(grouping)];
        const size_t before = places.size();
        const int place = places.add(unitsOf(key));
        if (places.size() > before) counted.keys[grouping].append(key);
        return place;
    }
    int doneAt(qint64 row) const
    {
        const long double span = (long double)(m_reports.last) - m_reports.first + 1;
        return 500 + int(500 * ((long double)(row)-m_reports.first) / span);
    }

    RowRange m_reports;
    RowRange m_calcuRows;
    std::optional<Grades> m_grades;
    ReportNumbers m_numbers;
    std::array<Numbering, 4> m_places; // where each key is in keys
    Numbering m_dates;                 // where each date is in counted.dates, by type and bytes
    std::atomic<int> m_done{0};
};

void Share::countReports(const QSqlDatabase &db, const Scope &scope,
                         const std::atomic_bool *cancelled)
{
    QStringList columns = {reportKey(db), QStringLiteral("StrucStyle"),
                           QStringLiteral("BldgPurpose"), QStringLiteral("ApprDate"),
                           QStringLiteral("Appraiser")};
    for (const char *area : AreaColumns)
        columns << QLatin1String(area);
    columns << reportRow();
    reportquery::Statement statement = reportsOf(db, scope, columns.join(QLatin1Char(',')));
    statement.sql += QStringLiteral(" and ") + m_reports.sql(reportRow()) +
                     QStringLiteral(" order by ") + reportRow();
    Rows q(db, statement, QStringLiteral("统计鉴定报告"));
    Graded2016 by2016(db, m_reports);
    std::array<Memo<int>, 3> texts;
    for (int g = 0; g < 3; ++g) {
        texts[size_t(g)].bound = std::numeric_limits<size_t>::max();
        texts[size_t(g)].make = [this, g](const QVariant &v) { return keyOf(g, textOf(v)); };
    }
    Memo<ShareDay> days;
    days.keyOf = dayKey;
    days.make = [this](const QVariant &v) {
        const Day day = dayOf(v);
        return ShareDay{day.date, keyOf(3, day.month)};
    };
    std::string dateKey;
    for (size_t n = 0; q.next(); ++n) {
        if (cancelled && n % 1024 == 0 && cancelled->load()) return;
        ShareLine line;
        for (int c = 0; c < 5; ++c) {
            if (const std::optional<double> value = q.area(5 + c)) line.area += *value;
        }
        // Its bytes before its value: reading the value may convert a text in place.
        std::string_view stored;
        const int dateType = q.bytes(3, stored);
        char buffer[16];
        dateKey.assign(1, char(dateType));
        dateKey.append(dateType == SQLITE_TEXT ? dayKey(stored, buffer) : stored);
        const size_t datesBefore = m_dates.size();
        line.date = m_dates.add(dateKey);
        const ShareDay &day = q.derived(3, days);
        if (m_dates.size() > datesBefore)
            counted.dates.push_back({dateType, dateKey.substr(1), day.date});
        line.groups = {q.derived(1, texts[0]), q.derived(2, texts[1]), q.derived(4, texts[2]),
                       day.month};
        std::string_view number;
        const int type = q.bytes(0, number);
        m_numbers.add(type, number);
        const qint64 row = q.integer(10);
        if (const std::optional<qint8> grade = by2016.of(row)) {
            line.grade = *grade;
            line.by2016 = true;
        }
        counted.lines.push_back(line);
        if (n % 4096 == 4095) {
            m_done = doneAt(row);
            if (tick) tick();
        }
    }
    m_done = 1000;
}

// Waits until every share has counted its calculation rows.
class Latch
{
public:
    explicit Latch(int count) : m_count(count) {}
    void arrive()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (--m_count == 0) m_changed.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_count <= 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count;
};

// Arrives at the latch once, when told or else on leaving (a share that fails or stops).
class Arrival
{
public:
    explicit Arrival(Latch &latch) : m_latch(latch) {}
    ~Arrival() { arrive(); }
    Arrival(const Arrival &) = delete;
    Arrival &operator=(const Arrival &) = delete;
    void arrive()
    {
        if (!m_arrived) m_latch.arrive();
        m_arrived = true;
    }

private:
    Latch &m_latch;
    bool m_arrived = false;
};

// The shares of a file counted side by side: the first on the caller's thread and connection,
// the others on threads and read-only connections of their own.
class SharedCount
{
public:
    SharedCount(const QSqlDatabase &db, const std::atomic_bool *cancelled)
        : m_db(db), m_cancelled(cancelled)
    {
    }
    ~SharedCount()
    {
        for (std::thread &t : m_threads)
            t.join();
    }
    SharedCount(const SharedCount &) = delete;
    SharedCount &operator=(const SharedCount &) = delete;

    // Counts the scope in `parts` shares; false when cancelled. Throws what a share threw.
    bool run(const Scope &scope, int parts, const std::function<sql::Connection()> &another,
             const std::function<void(int permille)> &progress);
    std::deque<Share> shares;

private:
    void countShare(size_t k, const QSqlDatabase &db, const Scope &scope, Arrival &arrival);

    QSqlDatabase m_db;
    const std::atomic_bool *m_cancelled;
    std::optional<Latch> m_latch;
    std::vector<std::thread> m_threads;
    std::vector<std::exception_ptr> m_failures;
    std::vector<const Grades *> m_grades;
};

void SharedCount::countShare(size_t k, const QSqlDatabase &db, const Scope &scope, Arrival &arrival)
{
    Share &share = shares[k];
    share.countCalcuRows(db, m_cancelled);
    m_grades[k] = share.grades();
    arrival.arrive();
    share.countReports(db, scope, m_cancelled);
    m_latch->wait();
    // A share that failed or stopped leaves no grades to count with.
    if (std::find(m_grades.begin(), m_grades.end(), nullptr) != m_grades.end()) return;
    share.grade(m_grades, m_cancelled);
}

bool SharedCount::run(const Scope &scope, int parts,
                      const std::function<sql::Connection()> &another,
                      const std::function<void(int permille)> &progress)
{
    const std::vector<RowRange> reports = splitRows(m_db, QStringLiteral("ProjectTab"), parts);
    const std::vector<RowRange> calcuRows = splitRows(m_db, QStringLiteral("CalcuData"), parts);
    for (size_t k = 0; k < size_t(parts); ++k)
        shares.emplace_back(reports[k], calcuRows[k]);
    if (progress) {
        shares.front().tick = [this, &progress] {
            int sum = 0;
            for (const Share &share : shares)
                sum += share.done();
            progress(qMin(999, sum / int(shares.size())));
        };
    }
    m_failures.resize(size_t(parts));
    m_grades.assign(size_t(parts), nullptr);
    m_latch.emplace(parts);
    for (size_t k = 1; k < size_t(parts); ++k) {
        m_threads.emplace_back([this, k, &scope, another] {
            Arrival arrival(*m_latch); // also when the connection cannot be opened
            try {
                const sql::Connection own = another();
                readMapped(own.database());
                countShare(k, own.database(), scope, arrival);
            } catch (...) {
                m_failures[k] = std::current_exception();
            }
        });
    }
    {
        Arrival arrival(*m_latch);
        countShare(0, m_db, scope, arrival);
    }
    for (std::thread &t : m_threads)
        t.join();
    m_threads.clear();
    for (const std::exception_ptr &failure : m_failures) {
        if (failure) std::rethrow_exception(failure);
    }
    return !(m_cancelled && m_cancelled->load());
}

// Which of a part's dates a scope's range takes, as SQLite compares a stored value with the
// range's bare days where the file's dates compare as bytes (rangeComparesAsStored()): a text
// by its bytes, a number before any text, a blob after, no value never.
std::vector<char> datesInRange(const Counted &part, const Scope &scope)
{
    const auto iso = [](const QDate &day) { return day.toString(Qt::ISODate).toStdString(); };
    const std::string from = scope.from ? iso(*scope.from) : std::string();
    const std::string to = scope.to ? iso(scope.to->addDays(1)) : std::string();
    std::vector<char> out;
    out.reserve(part.dates.size());
    for (const StoredDate &d : part.dates) {
        const auto order = [&d](const std::string &bound) {
            if (d.type == SQLITE_TEXT) return std::string_view(d.bytes).compare(bound);
            return d.type == SQLITE_BLOB ? 1 : -1;
        };
        bool in = d.type != SQLITE_NULL || (!scope.from && !scope.to);
        if (in && scope.from) in = order(from) >= 0;
        if (in && scope.to) in = order(to) < 0;
        out.push_back(char(in));
    }
    return out;
}

// The figures of the parts, added up in their order, report by report; of the reports of the
// range's days alone when a range is given.
Figures sumOf(const std::vector<Counted> &parts, const Scope *range)
{
    GroupTallies tallies;
    Figures figures;
    const auto grouping = [](Grouping g) { return int(g); };
    for (const Counted &part : parts) {
        const std::vector<char> taken = range ? datesInRange(part, *range) : std::vector<char>();
        // A key's group is made when a report counted names it: no group for the keys of
        // reports left out.
        std::array<std::vector<int>, 4> groupOf;
        for (size_t g = 0; g < 4; ++g)
            groupOf[g].assign(size_t(part.keys[g].size()), -1);
        // Made when first met: the grade 计算表有误 is listed only where a report has it.
        std::array<int, 6> gradeGroup;
        gradeGroup.fill(-1);
        std::array<int, 2> methodGroup = {-1, -1}; // 2016, 1999
        for (const ShareLine &line : part.lines) {
            if (range && !taken[size_t(line.date)]) continue;
            for (size_t g = 0; g < 4; ++g) {
                const int key = line.groups[g];
                int &group = groupOf[g][size_t(key)];
                if (group < 0)
                    group = tallies.groupOf(grouping(ShareGroupings[g]), part.keys[g].at(key));
                tallies.add(grouping(ShareGroupings[g]), group, line.area);
            }
            int &grade = gradeGroup[size_t(quint8(line.grade))];
            if (grade < 0) grade = tallies.groupOf(grouping(Grouping::Grade), gradeAt(line.grade));
            tallies.add(grouping(Grouping::Grade), grade, line.area);
            int &method = methodGroup[line.by2016 ? 0 : 1];
            if (method < 0)
                method = tallies.groupOf(grouping(Grouping::Method),
                                         line.by2016 ? Method2016 : Method1999);
            tallies.add(grouping(Grouping::Method), method, line.area);
            figures.reports += 1;
            figures.area += line.area;
            const QDate &day = part.dates[size_t(line.date)].day;
            if (day.isValid()) {
                if (!figures.firstDate.isValid() || day < figures.firstDate)
                    figures.firstDate = day;
                if (!figures.lastDate.isValid() || day > figures.lastDate) figures.lastDate = day;
            }
        }
    }
    for (int g = 0; g < GroupingCount; ++g)
        figures.groups[g] = ordered(Grouping(g), tallies.met(g));
    return figures;
}

// Whether SQLite compares the file's stored dates with a range's bare days as datesInRange()
// does: the days as ISO texts of ten bytes, and ApprDate's texts compared as UTF-8 bytes.
bool rangeComparesAsStored(sqlite3 *db, const Scope &scope)
{
    for (const std::optional<QDate> &day :
         {scope.from, scope.to ? scope.to->addDays(1) : scope.to}) {
        if (day && day->toString(Qt::ISODate).size() != 10) return false;
    }
    if (!scope.from && !scope.to) return true;
    const char *collation = nullptr;
    if (sqlite3_table_column_metadata(db, "main", "ProjectTab", "ApprDate", nullptr, &collation,
                                      nullptr, nullptr, nullptr) != SQLITE_OK ||
        !collation || sqlite3_stricmp(collation, "BINARY") != 0)
        return false;
    sqlite3_stmt *encoding = nullptr;
    bool utf8 = false;
    if (sqlite3_prepare_v2(db, "PRAGMA encoding", -1, &encoding, nullptr) == SQLITE_OK &&
        sqlite3_step(encoding) == SQLITE_ROW) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(encoding, 0));
        utf8 = text && std::strcmp(text, "UTF-8") == 0;
    }
    sqlite3_finalize(encoding);
    return utf8;
}

// A file's reports as counted, kept while the file stays as it was counted: a statistics
// window counts the same year again for every range the user picks, and a pass over a million
// reports reads gigabytes. One file is kept, the last counted without a query.
class KeptCounts
{
public:
    using Parts = std::vector<Counted>;

    // The file as found before its reports are read: a read-only connection of its own, whose
    // data_version then tells any store made since by another connection, and the file's
    // identity, which tells it replaced. Taken under a read lock, so no store falls between.
    struct Watch
    {
        QString path;
        struct stat file = {};
        std::shared_ptr<sqlite3> keeper;
        qint64 version = -1;
        // A file written through a rollback journal counts every store in its header, and a
        // store changes its time: they tell a later session whether the file is as counted.
        bool lasting = false;
        quint32 changes = 0; // the header's change counter
    };

    static std::optional<Watch> watch(const QString &path)
    {
        Watch w;
        w.path = path;
        sqlite3 *handle = nullptr;
        const int opened = sqlite3_open_v2(QFile::encodeName(path).constData(), &handle,
                                           SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
        w.keeper.reset(handle, sqlite3_close_v2);
        if (opened != SQLITE_OK) return std::nullopt;
        sqlite3_busy_timeout(handle, 2000);
        if (sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
            return std::nullopt;
        w.version = versionOf(handle); // takes the read lock until the end
        QFile file(path);
        if (SafeFile::openRegular(file, path).isEmpty()) {
            const QByteArray header = file.read(100);
            if (header.size() == 100) {
                const auto byte = [&header](int i) { return quint32(quint8(header.at(i))); };
                w.lasting = byte(18) == 1 && byte(19) == 1;
                w.changes = byte(24) << 24 | byte(25) << 16 | byte(26) << 8 | byte(27);
            }
        }
        const bool identified = identify(path, &w.file);
        sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
        if (w.version < 0 || !identified) return std::nullopt;
        return w;
    }
    static void keep(Watch watch, std::shared_ptr<const Parts> parts)
    {
        const std::lock_guard<std::mutex> lock(mutex());
        kept() = Kept{std::move(watch), std::move(parts)};
    }
    // The counted reports of the file, when it is as it was when they were counted.
    static std::shared_ptr<const Parts> of(const QString &path)
    {
        const std::lock_guard<std::mutex> lock(mutex());
        std::optional<Kept> &k = kept();
        if (!k || k->watch.path != path) return nullptr;
        struct stat now = {};
        if (!identify(path, &now) || !sameFile(now, k->watch.file) ||
            versionOf(k->watch.keeper.get()) != k->watch.version) {
            k.reset();
            return nullptr;
        }
        return k->parts;
    }
    static void forget(bool onDiskToo)
    {
        const std::lock_guard<std::mutex> lock(mutex());
        kept().reset();
        if (onDiskToo && !lastingPath().isEmpty()) QFile::remove(lastingPath());
    }

    // The counted reports as written by an earlier count (of this session or an earlier one),
    // when the file is as they were counted from; nothing when they were not written, are of
    // another file or no longer whole.
    static std::shared_ptr<const Parts> fromDisk(const Watch &w)
    {
        const QString at = lastingPath();
        if (!w.lasting || at.isEmpty()) return nullptr;
        QFile file(at);
        if (!QFileInfo::exists(at) || !SafeFile::openRegular(file, at).isEmpty()) return nullptr;
        QByteArray bytes = file.readAll();
        const int sumSize = QCryptographicHash::hashLength(QCryptographicHash::Sha256);
        if (bytes.size() < sumSize) return nullptr;
        const QByteArray sum = bytes.right(sumSize);
        bytes.chop(sumSize);
        if (QCryptographicHash::hash(bytes, QCryptographicHash::Sha256) != sum) return nullptr;
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_6_4);
        quint32 magic = 0, format = 0;
        in >> magic >> format;
        if (magic != LastingMagic || format != LastingFormat) return nullptr;
        Watch found;
        readIdentity(in, found);
        if (in.status() != QDataStream::Ok || found.path != w.path || found.changes != w.changes ||
            !sameFile(found.file, w.file))
            return nullptr;
        auto parts = std::make_shared<Parts>();
        quint32 partCount = 0;
        in >> partCount;
        if (partCount > 64) return nullptr;
        for (quint32 k = 0; k < partCount; ++k) {
            Counted part;
            if (!readPart(in, part)) return nullptr;
            parts->push_back(std::move(part));
        }
        if (in.status() != QDataStream::Ok || !in.atEnd()) return nullptr;
        return parts;
    }
    // Writes the counted reports for later counts, whole or not at all. Not written is not
    // lost: the next count reads the file again.
    static void toDisk(const Watch &w, const Parts &parts)
    {
        const QString at = lastingPath();
        if (!w.lasting || at.isEmpty()) return;
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_6_4);
            out << LastingMagic << LastingFormat << w.path << quint64(w.file.st_dev)
                << quint64(w.file.st_ino) << qint64(w.file.st_size) << qint64(w.file.st_mtim.tv_sec)
                << qint64(w.file.st_mtim.tv_nsec) << w.changes;
            out << quint32(parts.size());
            for (const Counted &part : parts)
                writePart(out, part);
        }
        bytes += QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
        try {
            SafeFile::writeWhole(at, bytes, SafeFile::Durability::Scratch);
        } catch (const AppError &) {
        }
    }

private:
    struct Kept
    {
        Watch watch;
        std::shared_ptr<const Parts> parts;
    };
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::optional<Kept> &kept()
    {
        static std::optional<Kept> k;
        return k;
    }
    static constexpr quint32 LastingMagic = 0x4c4d5343; // "LMSC"
    static constexpr quint32 LastingFormat = 1;

    // Where the counted reports of the last file counted are written: the program's Temp
    // folder, where there is one.
    static QString lastingPath()
    {
        if (appState().appDir.isEmpty()) return {};
        const QString folder = appState().dirPath(QStringLiteral("Temp"));
        return QFileInfo(folder).isDir() ? folder + QStringLiteral("/statistics.counts")
                                         : QString();
    }
    static void readIdentity(QDataStream &in, Watch &w)
    {
        quint64 dev = 0, ino = 0;
        qint64 size = 0, sec = 0, nsec = 0;
        in >> w.path >> dev >> ino >> size >> sec >> nsec >> w.changes;
        w.file.st_dev = dev_t(dev);
        w.file.st_ino = ino_t(ino);
        w.file.st_size = off_t(size);
        w.file.st_mtim.tv_sec = time_t(sec);
        w.file.st_mtim.tv_nsec = long(nsec);
    }
    static void writePart(QDataStream &out, const Counted &part)
    {
        for (const QVector<QString> &keys : part.keys)
            out << keys;
        out << quint32(part.dates.size());
        for (const StoredDate &d : part.dates)
            out << qint32(d.type) << QByteArray::fromStdString(d.bytes) << d.day;
        out << quint32(part.lines.size());
        for (const ShareLine &l : part.lines) {
            out << l.area;
            for (int g : l.groups)
                out << qint32(g);
            out << qint32(l.date) << qint8(l.grade) << l.by2016;
        }
    }
    // A part as writePart() wrote it, every place it names checked; false when it is not.
    static bool readPart(QDataStream &in, Counted &part)
    {
        const auto fits = [&in](quint32 count, qint64 eachAtLeast) {
            return in.status() == QDataStream::Ok &&
                   qint64(count) * eachAtLeast <= in.device()->bytesAvailable();
        };
        for (QVector<QString> &keys : part.keys)
            in >> keys;
        quint32 dates = 0;
        in >> dates;
        if (!fits(dates, 12)) return false;
        part.dates.resize(dates);
        for (StoredDate &d : part.dates) {
            qint32 type = 0;
            QByteArray bytes;
            in >> type >> bytes >> d.day;
            d.type = type;
            d.bytes = bytes.toStdString();
        }
        quint32 lines = 0;
        in >> lines;
        if (!fits(lines, 30)) return false;
        part.lines.resize(lines);
        for (ShareLine &l : part.lines) {
            in >> l.area;
            for (size_t g = 0; g < 4; ++g) {
                qint32 key = -1;
                in >> key;
                if (key < 0 || key >= part.keys[g].size()) return false;
                l.groups[g] = key;
            }
            qint32 date = -1;
            qint8 grade = -1;
            in >> date >> grade >> l.by2016;
            if (date < 0 || quint32(date) >= dates || grade < 0 || grade > 5) return false;
            l.date = date;
            l.grade = grade;
        }
        return in.status() == QDataStream::Ok;
    }
    // The same file, not written since: device, inode, size and time of the last write.
    static bool sameFile(const struct stat &a, const struct stat &b)
    {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
               a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
    }
    static bool identify(const QString &path, struct stat *out)
    {
        return ::stat(QFile::encodeName(path).constData(), out) == 0;
    }
    // Changes whenever another connection commits; -1 when it cannot be read (a writer holds
    // the file), which holds nothing kept.
    static qint64 versionOf(sqlite3 *db)
    {
        sqlite3_stmt *q = nullptr;
        qint64 version = -1;
        if (sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &q, nullptr) == SQLITE_OK &&
            sqlite3_step(q) == SQLITE_ROW)
            version = sqlite3_column_int64(q, 0);
        sqlite3_finalize(q);
        return version;
    }
};

// Counts a file's reports in shares side by side, one for each core (at most four); none
// where the file cannot be opened again (a database in memory). Without a query, the reports
// are counted once for every range, and kept while the file stays as it is.
std::optional<std::optional<Figures>> countFile(const QSqlDatabase &db, const Scope &scope,
                                                const std::function<void(int permille)> &progress,
                                                const std::atomic_bool *cancelled)
{
    const std::function<sql::Connection()> another = anotherConnection(db);
    if (!another || onServer(db)) return std::nullopt;
    sqlite3 *handle = rawsqlite::handleOf(db);
    const bool keepable = !scope.query && rangeComparesAsStored(handle, scope);
    const Scope *range = keepable && (scope.from || scope.to) ? &scope : nullptr;
    std::optional<KeptCounts::Watch> watch;
    if (keepable) {
        const QString path = QString::fromUtf8(sqlite3_db_filename(handle, "main"));
        if (const std::shared_ptr<const KeptCounts::Parts> kept = KeptCounts::of(path)) {
            if (cancelled && cancelled->load()) return std::optional<Figures>();
            Figures figures = sumOf(*kept, range);
            if (progress) progress(1000);
            return figures;
        }
        watch = KeptCounts::watch(path);
        if (watch) {
            if (std::shared_ptr<const KeptCounts::Parts> lasting = KeptCounts::fromDisk(*watch)) {
                if (cancelled && cancelled->load()) return std::optional<Figures>();
                Figures figures = sumOf(*lasting, range);
                KeptCounts::keep(std::move(*watch), std::move(lasting));
                if (progress) progress(1000);
                return figures;
            }
        }
    }
    readMapped(db);
    const int parts = std::clamp(int(std::thread::hardware_concurrency()), 2, 4);
    const Scope every;
    SharedCount shared(db, cancelled);
    if (!shared.run(keepable ? every : scope, parts, another, progress))
        return std::optional<Figures>();
    auto counted = std::make_shared<KeptCounts::Parts>();
    for (Share &share : shared.shares)
        counted->push_back(std::move(share.counted));
    Figures figures = sumOf(*counted, range);
    if (watch) {
        KeptCounts::toDisk(*watch, *counted);
        KeptCounts::keep(std::move(*watch), std::move(counted));
    }
    if (progress) progress(1000);
    return figures;
}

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
    if (std::optional<std::optional<Figures>> file = countFile(db, scope, progress, cancelled))
        return *file;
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
        figures.groups[g] = ordered(Grouping(g), tallies.met(g));
    if (progress) progress(1000);
    return figures;
}

void forgetKeptCounts(bool onDiskToo)
{
    KeptCounts::forget(onDiskToo);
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
