#include "CalcuPlaces.h"

#include "RawSqlite.h"
#include "Responsive.h"

#include <QByteArray>
#include <QHashFunctions>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <utility>

namespace {

// The builds running in this process, for waitForAllBuilds().
struct Builds
{
    std::mutex mutex;
    std::condition_variable done;
    int running = 0;
    double lastMs = 0;
};

Builds &builds()
{
    static Builds b;
    return b;
}

// The number's stored bytes as SQLite compares them; equal texts give equal values.
quint32 hashOf(const void *bytes, size_t size)
{
    return quint32(qHashBits(bytes, size, 0));
}

// One row of a statement that yields a single text; empty on failure.
QByteArray firstText(sqlite3 *db, const char *statement)
{
    sqlite3_stmt *s = nullptr;
    QByteArray out;
    if (sqlite3_prepare_v2(db, statement, -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
        out = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    return out;
}

// Whether reading a number's rows needs the places: SQLite would scan the whole table (no
// index it can use), and compares the numbers' bytes as they are (UTF-8, no collation).
bool placesNeeded(sqlite3 *db)
{
    if (firstText(db, "PRAGMA encoding") != "UTF-8") return false;
    const QByteArray create =
        firstText(db, "select sql from sqlite_master where type = 'table' and name = 'CalcuData' "
                      "collate nocase");
    if (create.isEmpty() || create.toLower().contains("collate")) return false;
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(db,
                           "explain query plan select * from CalcuData where FileNo = ?1 "
                           "order by rowid",
                           -1, &s, nullptr) != SQLITE_OK)
        return false;
    bool scans = true;
    while (sqlite3_step(s) == SQLITE_ROW) {
        const QByteArray detail(reinterpret_cast<const char *>(sqlite3_column_text(s, 3)));
        if (detail.contains("INDEX")) scans = false;
    }
    sqlite3_finalize(s);
    return scans;
}

struct Closer
{
    sqlite3 *db = nullptr;
    ~Closer() { sqlite3_close_v2(db); }
};

} // namespace

CalcuPlaces::Reading::Reading(const QSqlDatabase &db) : m_db(db)
{
    sqlite3 *h = rawsqlite::handleOf(m_db);
    if (h && sqlite3_get_autocommit(h) != 0)
        m_began = sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
}

CalcuPlaces::Reading::~Reading()
{
    if (m_began) sqlite3_exec(rawsqlite::handleOf(m_db), "COMMIT", nullptr, nullptr, nullptr);
}

CalcuPlaces::CalcuPlaces(const QSqlDatabase &db, QString path, std::function<bool()> stillSame)
    : m_db(db), m_path(std::move(path)), m_stillSame(std::move(stillSame))
{
    start();
}

CalcuPlaces::~CalcuPlaces()
{
    m_stop = true;
    join();
}

void CalcuPlaces::join()
{
    if (m_worker.joinable()) m_worker.join();
}

std::optional<qint64> CalcuPlaces::dataVersion() const
{
    sqlite3 *h = rawsqlite::handleOf(m_db);
    if (!h) return std::nullopt;
    sqlite3_stmt *s = nullptr;
    std::optional<qint64> version;
    if (sqlite3_prepare_v2(h, "PRAGMA data_version", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
        version = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return version;
}

// On the window's thread: what the window's connection has seen and done so far, against which
// the places are later checked, then the build on a thread.
void CalcuPlaces::start()
{
    sqlite3 *h = rawsqlite::handleOf(m_db);
    const std::optional<qint64> version = dataVersion();
    if (!h || !version) {
        m_stage = Stage::Unused;
        return;
    }
    m_version = *version;
    m_changes = sqlite3_total_changes64(h);
    m_stage = Stage::Building;
    {
        const std::lock_guard<std::mutex> lock(builds().mutex);
        ++builds().running;
    }
    m_worker = std::thread([this] {
        const auto began = std::chrono::steady_clock::now();
        build();
        const std::lock_guard<std::mutex> lock(builds().mutex);
        builds().lastMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
                .count();
        --builds().running;
        builds().done.notify_all();
    });
}

void CalcuPlaces::build()
{
    responsive::yieldToWindows();
    std::vector<Run> runs;
    bool usable = false;
    Closer own;
    if (sqlite3_open_v2(m_path.toUtf8().constData(), &own.db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_busy_timeout(own.db, 2000);
        // One read transaction: the rows stay as read until the places are complete.
        sqlite3_exec(own.db, "BEGIN", nullptr, nullptr, nullptr);
        usable = placesNeeded(own.db) && m_stillSame && m_stillSame();
        sqlite3_stmt *s = nullptr;
        if (usable && sqlite3_prepare_v2(own.db, "select rowid, FileNo from CalcuData", -1, &s,
                                         nullptr) != SQLITE_OK)
            usable = false;
        int rc = SQLITE_DONE;
        for (size_t n = 0; usable && (rc = sqlite3_step(s)) == SQLITE_ROW; ++n) {
            if (n % 4096 == 0 && m_stop) usable = false;
            // A null number is never the one asked for (that is bound as a text).
            if (sqlite3_column_type(s, 1) == SQLITE_NULL) continue;
            const qint64 rowId = sqlite3_column_int64(s, 0);
            const void *bytes = sqlite3_column_blob(s, 1);
            const quint32 hash = hashOf(bytes, size_t(sqlite3_column_bytes(s, 1)));
            // Rows of one number mostly follow each other: one range for all of them. A range
            // may hold rows of other numbers between; the reads of its rows leave them out.
            if (!runs.empty() && runs.back().hash == hash &&
                rowId - runs.back().first <= qint64(UINT32_MAX)) {
                runs.back().span = quint32(rowId - runs.back().first);
                continue;
            }
            if (runs.size() >= MaxRanges) usable = false;
            runs.push_back({hash, 0, rowId});
        }
        if (rc != SQLITE_DONE) usable = false;
        sqlite3_finalize(s);
        sqlite3_exec(own.db, "COMMIT", nullptr, nullptr, nullptr);
    }
    if (usable) {
        std::sort(runs.begin(), runs.end(), [](const Run &a, const Run &b) {
            return a.hash != b.hash ? a.hash < b.hash : a.first < b.first;
        });
    } else {
        runs = {};
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_runs = std::move(runs);
    m_stage = usable && !m_stop ? Stage::Ready : Stage::Unused;
    m_built.notify_all();
}

std::optional<std::vector<CalcuPlaces::Range>> CalcuPlaces::rangesOf(const QString &fileNo)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stage != Stage::Ready) return std::nullopt;
    }
    sqlite3 *h = rawsqlite::handleOf(m_db);
    // Anything this connection wrote, or another committed, since the build began may have
    // moved rows: the places are built afresh (a file given its index by a store needs none).
    if (!h || sqlite3_total_changes64(h) != m_changes || dataVersion() != m_version) {
        join();
        m_runs = {};
        m_stage = Stage::Unused;
        // Another program that keeps writing would keep a thread busy: then go without.
        if (++m_rebuilds <= 20) start();
        return std::nullopt;
    }
    const QString key = fileNo.isNull() ? QString(QLatin1String("")) : fileNo;
    // SQLite compares the text as its UTF-8; a broken text converts otherwise: read it as before.
    if (!key.isValidUtf16()) return std::nullopt;
    const QByteArray bytes = key.toUtf8();
    const quint32 hash = hashOf(bytes.constData(), size_t(bytes.size()));
    const auto from =
        std::lower_bound(m_runs.cbegin(), m_runs.cend(), hash,
                         [](const Run &r, quint32 wanted) { return r.hash < wanted; });
    std::vector<Range> ranges;
    for (auto r = from; r != m_runs.cend() && r->hash == hash; ++r)
        ranges.push_back({r->first, r->first + qint64(r->span)});
    return ranges;
}

void CalcuPlaces::waitWhileBuilding()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_built.wait_for(lock, std::chrono::milliseconds(responsive::TickMs),
                             [this] { return m_stage != Stage::Building; })) {
        lock.unlock();
        responsive::tick();
        lock.lock();
    }
}

bool CalcuPlaces::isReady()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_stage == Stage::Ready;
}

bool CalcuPlaces::isBuilding()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_stage == Stage::Building;
}

void CalcuPlaces::waitUntilBuilt()
{
    join();
}

double CalcuPlaces::waitForAllBuilds()
{
    std::unique_lock<std::mutex> lock(builds().mutex);
    builds().done.wait(lock, [] { return builds().running == 0; });
    return builds().lastMs;
}
