#include "ReadAhead.h"

#include "AppError.h"
#include "PgHandle.h"
#include "Responsive.h"
#include "Sql.h"

#include <QSqlQuery>

#include <libpq-fe.h>

#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

// Reports read and not yet taken, at most: the neighbours of the last few moves.
constexpr size_t KeptReports = 8;
// After a failure to connect, how long before trying again.
constexpr auto RetryAfter = std::chrono::seconds(5);

} // namespace

struct ReportReadAhead::Shared
{
    serverdb::Address address;
    int year = 0;
    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
    quint64 generation = 0; // raised by forget()
    std::deque<qint64> wishes;
    QString rowSelect;
    int width = 0;
    bool reading = false;
    std::deque<ReadReport> read; // of this generation
    bool finished = false;       // the reading thread let go of its connection
    // The reading connection's socket, to be shut when the reader must end at once.
    int socket = -1;
    ino_t inode = 0;

    // Under the mutex: shuts the socket if it is still the connection's.
    void shutSocket() const
    {
        struct stat st = {};
        if (socket >= 0 && ::fstat(socket, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == inode)
            ::shutdown(socket, SHUT_RDWR);
    }
};

ReportReadAhead::ReportReadAhead(const serverdb::Address &address, int year)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->address = address;
    m_shared->year = year;
    m_thread = std::thread([this] { run(); });
}

ReportReadAhead::~ReportReadAhead()
{
    {
        std::unique_lock<std::mutex> lock(m_shared->mutex);
        m_shared->stop = true;
        m_shared->changed.notify_all();
        // The reading thread ends its read and says goodbye, unless that takes longer than a
        // moment (a silent link): then its socket is shut, rather than waiting for the link
        // to give up.
        if (!m_shared->changed.wait_for(lock, std::chrono::milliseconds(200),
                                        [this] { return m_shared->finished; }))
            m_shared->shutSocket();
    }
    m_thread.join();
}

void ReportReadAhead::want(const QVector<qint64> &rowIds, const QString &rowSelect, int width)
{
    const std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->wishes.clear();
    for (const qint64 id : rowIds) {
        const bool have = std::any_of(m_shared->read.cbegin(), m_shared->read.cend(),
                                      [id](const ReadReport &r) { return r.rowId == id; });
        if (id >= 0 && !have) m_shared->wishes.push_back(id);
    }
    m_shared->rowSelect = rowSelect;
    m_shared->width = width;
    m_shared->changed.notify_all();
}

std::optional<ReadReport> ReportReadAhead::take(qint64 rowId)
{
    const std::lock_guard<std::mutex> lock(m_shared->mutex);
    for (auto it = m_shared->read.begin(); it != m_shared->read.end(); ++it) {
        if (it->rowId != rowId) continue;
        ReadReport report = std::move(*it);
        m_shared->read.erase(it);
        return report;
    }
    return std::nullopt;
}

void ReportReadAhead::forget()
{
    const std::lock_guard<std::mutex> lock(m_shared->mutex);
    ++m_shared->generation;
    m_shared->wishes.clear();
    m_shared->read.clear();
}

void ReportReadAhead::waitUntilIdle()
{
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    m_shared->changed.wait(lock, [this] {
        return m_shared->stop || (m_shared->wishes.empty() && !m_shared->reading);
    });
}

// The reading thread's connection and statements; none until the first wish.
class ReportReadAhead::Reader
{
public:
    explicit Reader(ReportReadAhead::Shared &shared) : m_shared(shared) {}
    ~Reader() { drop(); }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // The report as a move reads it; none when it could not be read. Not read ahead, it is
    // read by the window itself, which says then what went wrong.
    std::optional<ReadReport> read(qint64 rowId, const QString &rowSelect, int width)
    {
        try {
            if (!m_connection.isValid() && !connect()) return std::nullopt;
            if (!m_rowStatement || m_prepared != rowSelect) {
                m_rowStatement.emplace(m_connection.database(), rowSelect,
                                       QStringLiteral("读取记录"));
                m_prepared = rowSelect;
            }
            ReadReport r;
            r.rowId = rowId;
            r.row = QVector<QVariant>(width);
            {
                // Read as Dataset reads a row.
                QSqlQuery &q = m_rowStatement->run({{QStringLiteral("rid"), rowId}});
                r.found = q.next();
                for (int i = 0; r.found && i < width; ++i)
                    r.row[i] = q.value(i);
                sql::finish(q);
                m_rowStatement->checkRead();
            }
            if (r.found) r.along = m_along.read(m_connection.database(), rowId);
            return r;
        } catch (const AppError &) {
            // The connection may be broken: the next wish connects afresh.
            drop();
            return std::nullopt;
        }
    }

private:
    bool connect()
    {
        if (m_failedAt && std::chrono::steady_clock::now() - *m_failedAt < RetryAfter) return false;
        m_failedAt.reset();
        try {
            m_connection = serverdb::connect(m_shared.address, QStringLiteral("readahead"));
            serverdb::useYear(m_connection.database(), m_shared.year);
        } catch (const AppError &) {
            m_connection.reset();
            m_failedAt = std::chrono::steady_clock::now();
            return false;
        }
        const int socket = PQsocket(pgHandleOf(m_connection.database()));
        struct stat st = {};
        const std::lock_guard<std::mutex> lock(m_shared.mutex);
        m_shared.socket = socket >= 0 && ::fstat(socket, &st) == 0 ? socket : -1;
        m_shared.inode = st.st_ino;
        return true;
    }
    void drop()
    {
        // Its socket stays known until the connection is gone: freeing the statements is a
        // round trip, which shutSocket() may have to cut short.
        m_rowStatement.reset();
        m_along = reportstore::AlongReader();
        m_connection.reset();
        const std::lock_guard<std::mutex> lock(m_shared.mutex);
        m_shared.socket = -1;
    }

    ReportReadAhead::Shared &m_shared;
    sql::Connection m_connection;
    std::optional<sql::Statement> m_rowStatement;
    QString m_prepared;
    reportstore::AlongReader m_along;
    std::optional<std::chrono::steady_clock::time_point> m_failedAt;
};

void ReportReadAhead::run()
{
    responsive::yieldToWindows();
    {
        Reader reader(*m_shared);
        readWishes(reader);
    }
    const std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->finished = true;
    m_shared->changed.notify_all();
}

void ReportReadAhead::readWishes(Reader &reader)
{
    Shared &shared = *m_shared;
    std::unique_lock<std::mutex> lock(shared.mutex);
    for (;;) {
        shared.changed.wait(lock, [&] { return shared.stop || !shared.wishes.empty(); });
        if (shared.stop) break;
        const qint64 rowId = shared.wishes.front();
        shared.wishes.pop_front();
        const quint64 generation = shared.generation;
        const QString rowSelect = shared.rowSelect;
        const int width = shared.width;
        shared.reading = true;
        lock.unlock();
        std::optional<ReadReport> report = reader.read(rowId, rowSelect, width);
        lock.lock();
        shared.reading = false;
        if (report && generation == shared.generation && !shared.stop) {
            shared.read.push_back(*std::move(report));
            while (shared.read.size() > KeptReports)
                shared.read.pop_front();
        }
        shared.changed.notify_all();
    }
}
