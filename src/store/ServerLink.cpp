#include "ServerLink.h"

#include "PgHandle.h"

#include <QDeadlineTimer>

#include <libpq-fe.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

struct ServerLink::Shared
{
    serverdb::Address address;
    int wake = -1; // an eventfd: the link is being destroyed
    std::atomic<bool> answers{true};
    std::mutex mutex;
    int guardedSocket = -1;
    ino_t guardedInode = 0; // the socket's identity: its number may be reused once closed

    // Shuts the guarded connection's socket if it is still that socket; forgets it.
    void shutGuarded()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        struct stat st = {};
        if (guardedSocket >= 0 && ::fstat(guardedSocket, &st) == 0 && S_ISSOCK(st.st_mode) &&
            st.st_ino == guardedInode)
            ::shutdown(guardedSocket, SHUT_RDWR);
        guardedSocket = -1;
    }
};

namespace {

enum class Outcome
{
    Answered,
    Silent,  // no answer in time
    Refused, // the server (or the network) said no, or the connection ended
    Stopped  // the link is being destroyed
};

// Waits until `fd` is ready for `events` (or failed), the deadline passes or the link stops.
Outcome waitFor(int wake, int fd, short events, const QDeadlineTimer &deadline)
{
    while (true) {
        pollfd fds[2] = {{wake, POLLIN, 0}, {fd, events, 0}};
        const qint64 left = deadline.remainingTime();
        const int n = ::poll(fds, fd >= 0 ? 2 : 1, left < 0 ? -1 : int(left));
        if (n < 0 && errno == EINTR) continue;
        if (fds[0].revents != 0) return Outcome::Stopped;
        if (n <= 0) return n == 0 ? Outcome::Silent : Outcome::Refused;
        return Outcome::Answered;
    }
}

// The questions of one link, on its thread: a libpq connection driven without ever blocking
// longer than the deadline of an answer.
class Asker
{
public:
    explicit Asker(ServerLink::Shared &shared) : m_shared(shared) {}
    ~Asker() { close(); }
    Asker(const Asker &) = delete;
    Asker &operator=(const Asker &) = delete;

    // Asks on the connection there is, or on a new one when there is none or it broke.
    Outcome ask(QList<int> *backends)
    {
        Outcome o = m_conn ? question(backends) : Outcome::Refused;
        if (o != Outcome::Refused) return o;
        o = connect();
        return o == Outcome::Answered ? question(backends) : o;
    }

private:
    void close()
    {
        if (m_conn) PQfinish(m_conn); // non-blocking: its goodbye never waits
        m_conn = nullptr;
    }

    Outcome failed(Outcome o)
    {
        close();
        return o;
    }

    Outcome connect()
    {
        close();
        const serverdb::Address &a = m_shared.address;
        QList<QPair<QByteArray, QByteArray>> params{
            {"host", a.host.toUtf8()},       {"port", QByteArray::number(a.port)},
            {"dbname", a.database.toUtf8()}, {"user", a.user.toUtf8()},
            {"application_name", "lumarel"}, {"sslmode", a.tls ? "require" : "prefer"}};
        if (!a.password.isEmpty()) params.append({"password", a.password.toUtf8()});
        params << serverdb::connectionOptions();
        std::vector<const char *> keys;
        std::vector<const char *> values;
        for (const auto &[key, value] : std::as_const(params)) {
            keys.push_back(key.constData());
            values.push_back(value.constData());
        }
        keys.push_back(nullptr);
        values.push_back(nullptr);
        m_conn = PQconnectStartParams(keys.data(), values.data(), 0);
        if (!m_conn || PQstatus(m_conn) == CONNECTION_BAD) return failed(Outcome::Refused);
        const QDeadlineTimer deadline(ServerLink::AnswerWithinMs);
        PostgresPollingStatusType state = PGRES_POLLING_WRITING;
        while (state != PGRES_POLLING_OK) {
            if (state == PGRES_POLLING_FAILED) return failed(Outcome::Refused);
            const Outcome o = waitFor(m_shared.wake, PQsocket(m_conn),
                                      state == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline);
            if (o != Outcome::Answered) return failed(o);
            state = PQconnectPoll(m_conn);
        }
        PQsetnonblocking(m_conn, 1);
        return Outcome::Answered;
    }

    // Sends the question and waits for its whole answer, within the deadline.
    Outcome question(QList<int> *backends)
    {
        const QDeadlineTimer deadline(ServerLink::AnswerWithinMs);
        if (PQsendQuery(m_conn, "select coalesce(string_agg(pid::text, ','), '') from "
                                "pg_stat_activity where datname = current_database()") != 1)
            return failed(Outcome::Refused);
        while (true) {
            const int flushed = PQflush(m_conn);
            if (flushed < 0) return failed(Outcome::Refused);
            if (flushed == 0) break;
            const Outcome o = waitFor(m_shared.wake, PQsocket(m_conn), POLLOUT, deadline);
            if (o != Outcome::Answered) return failed(o);
        }
        bool ok = false;
        while (true) {
            while (PQisBusy(m_conn)) {
                const Outcome o = waitFor(m_shared.wake, PQsocket(m_conn), POLLIN, deadline);
                if (o != Outcome::Answered) return failed(o);
                if (PQconsumeInput(m_conn) != 1) return failed(Outcome::Refused);
            }
            PGresult *result = PQgetResult(m_conn);
            if (!result) break;
            if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1) {
                ok = true;
                backends->clear();
                for (const QByteArray &pid : QByteArray(PQgetvalue(result, 0, 0)).split(','))
                    if (!pid.isEmpty()) backends->append(pid.toInt());
            }
            PQclear(result);
        }
        return ok ? Outcome::Answered : failed(Outcome::Refused);
    }

    ServerLink::Shared &m_shared;
    PGconn *m_conn = nullptr;
};

} // namespace

ServerLink::ServerLink(const serverdb::Address &address, QObject *parent)
    : QObject(parent), m_shared(std::make_shared<Shared>())
{
    m_shared->address = address;
    m_shared->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_thread = std::thread([this, shared = m_shared] {
        Asker asker(*shared);
        bool wasAnswering = true; // as the link starts: the window's connection was just made
        while (true) {
            QList<int> backends;
            const Outcome o = asker.ask(&backends);
            if (o == Outcome::Stopped) return;
            const bool answered = o == Outcome::Answered;
            shared->answers = answered;
            if (o == Outcome::Silent) shared->shutGuarded();
            // Told on the link's own thread; what is still on its way when the link is
            // destroyed goes with it.
            if (answered)
                QMetaObject::invokeMethod(
                    this, [this, backends] { emit this->answered(backends); },
                    Qt::QueuedConnection);
            else if (wasAnswering)
                QMetaObject::invokeMethod(
                    this, [this, silent = o == Outcome::Silent] { emit lost(silent); },
                    Qt::QueuedConnection);
            wasAnswering = answered;
            if (waitFor(shared->wake, -1, 0, QDeadlineTimer(IntervalMs)) == Outcome::Stopped)
                return;
        }
    });
}

ServerLink::~ServerLink()
{
    const quint64 one = 1;
    if (::write(m_shared->wake, &one, sizeof one) < 0) {
        // An eventfd's counter cannot overflow from one write: nothing to do.
    }
    m_thread.join();
    ::close(m_shared->wake);
}

void ServerLink::guard(const QSqlDatabase &db)
{
    PGconn *conn = pgHandleOf(db);
    const int socket = conn ? PQsocket(conn) : -1;
    struct stat st = {};
    const std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->guardedSocket = socket >= 0 && ::fstat(socket, &st) == 0 ? socket : -1;
    m_shared->guardedInode = st.st_ino;
}

bool ServerLink::answers() const
{
    return m_shared->answers;
}
