#include "ReportServer.h"

#include "DatabaseFiles.h"
#include "Dataset.h"
#include "PgHandle.h"
#include "Prompter.h"
#include "Responsive.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSqlDriver>
#include <QSqlQuery>

#include <libpq-fe.h>

namespace {

// How often a gone server that answers again is tried again.
constexpr qint64 RetryMs = 2000;
// How long a report stays modified before the others are told who edits it.
constexpr int AnnounceAfterMs = 1000;

} // namespace

ReportServer::ReportServer(const serverdb::Address &address, int year)
    : m_address(address), m_year(year),
      m_connection(serverdb::connect(address, QStringLiteral("server"))),
      m_reports(std::make_unique<Dataset>(m_connection.name())),
      m_listener(std::make_unique<QObject>()), m_announceLater(std::make_unique<QTimer>())
{
    openYear();
    m_canWrite = serverdb::canWrite(m_connection.database());
    m_readAhead = std::make_unique<ReportReadAhead>(address, year);
    m_reports->setRowSupplier([this](qint64 rowId) -> std::optional<Dataset::SuppliedRow> {
        m_taken.reset();
        if (rowId < 0 || m_gone) return std::nullopt;
        std::optional<ReadReport> read = m_readAhead->take(rowId);
        // A row found gone is read again by the window, which then says so.
        if (!read || !read->found) return std::nullopt;
        m_taken = std::move(read->along);
        m_takenSerial = m_reports->loadSerial();
        return Dataset::SuppliedRow{true, std::move(read->row)};
    });
    choose(std::nullopt);
    m_link = std::make_unique<ServerLink>(address);
    m_link->guard(m_connection.database());
    QObject::connect(m_link.get(), &ServerLink::answered, m_listener.get(),
                     [this](const QList<int> &backends) { answered(backends); });
    QObject::connect(m_link.get(), &ServerLink::lost, m_listener.get(),
                     [this](bool silent) { lost(silent); });
    m_announceLater->setSingleShot(true);
    m_announceLater->setInterval(AnnounceAfterMs);
    QObject::connect(m_announceLater.get(), &QTimer::timeout, m_listener.get(),
                     [this] { announceEditing(); });
}

ReportServer::~ReportServer()
{
    // While the link still guards the connection: a goodbye on a link gone silent ends too.
    if (m_announced >= 0 && !m_gone && !connectionBroken()) announce("idle", m_announced);
    m_link.reset(); // its thread ends at once
    m_reports->setRowSupplier({});
    m_readAhead.reset(); // so does the reading ahead
    m_announceLater.reset();
    m_reports->close();
    m_store.forget();
    m_listener.reset();
}

void ReportServer::openYear() const
{
    const QSqlDatabase db = m_connection.database();
    serverdb::useYear(db, m_year);
    QSqlDriver *driver = db.driver();
    QObject::connect(
        driver, &QSqlDriver::notification, m_listener.get(),
        [this](const QString &, QSqlDriver::NotificationSource source, const QVariant &payload) {
            // Our own stores are no news.
            if (source != QSqlDriver::OtherSource) return;
            if (heardOfEditing(payload.toString())) return;
            m_readAhead->forget();
            m_toldAt = m_reports->readSerial();
            if (m_tell) m_tell();
        });
    driver->subscribeToNotification(serverdb::channelName(m_year));
    // Those editing already say so again.
    announce("hello", 0);
    if (m_announced >= 0) announce("editing", m_announced);
}

void ReportServer::announce(const char *what, qint64 row) const
{
    // Advisory: not worth a wait on a server that does not answer.
    if (m_link && !m_link->answers()) return;
    QSqlQuery q(m_connection.database());
    q.prepare(QStringLiteral("select pg_notify(:ch, :what || ':' || :rid || ':' || "
                             "pg_backend_pid() || ':' || session_user)"));
    q.bindValue(QStringLiteral(":ch"), serverdb::channelName(m_year));
    q.bindValue(QStringLiteral(":what"), QLatin1String(what));
    q.bindValue(QStringLiteral(":rid"), QString::number(row));
    q.exec(); // advisory: a failure changes nothing that matters
}

bool ReportServer::heardOfEditing(const QString &payload) const
{
    const QStringList parts = payload.split(QLatin1Char(':'));
    if (parts.size() < 4) return false;
    const QString &what = parts.at(0);
    if (what != QLatin1String("editing") && what != QLatin1String("idle") &&
        what != QLatin1String("hello"))
        return false;
    const qint64 row = parts.at(1).toLongLong();
    const int pid = parts.at(2).toInt();
    const QString user = parts.mid(3).join(QLatin1Char(':'));
    if (what == QLatin1String("hello")) {
        if (m_announced >= 0) announce("editing", m_announced);
        return true;
    }
    // A connection edits one report at a time: what it told before is over.
    bool changed = false;
    for (auto it = m_editors.begin(); it != m_editors.end();) {
        if (it->pid == pid) {
            it = m_editors.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    if (what == QLatin1String("editing")) {
        m_editors.insert(row, {user, pid});
        changed = true;
    }
    if (changed && m_tellEditors) m_tellEditors();
    return true;
}

void ReportServer::dropGoneEditors(const QList<int> &backends) const
{
    if (m_editors.isEmpty()) return;
    const QSet<int> alive(backends.cbegin(), backends.cend());
    bool changed = false;
    for (auto it = m_editors.begin(); it != m_editors.end();) {
        if (!alive.contains(it->pid)) {
            it = m_editors.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    if (changed && m_tellEditors) m_tellEditors();
}

void ReportServer::tellEditing(bool editing)
{
    // A new report is nobody else's to open yet. Edits stored within a moment are nobody's
    // news either: the word goes out once the report has stayed modified a while, and a store
    // in between costs no round trip.
    m_editingRow = editing ? m_reports->currentRowId() : -1;
    if (m_editingRow < 0) m_announceLater->stop();
    if (m_announced >= 0 && m_announced != m_editingRow && !m_gone) {
        announce("idle", m_announced);
        m_announced = -1;
    }
    if (m_editingRow >= 0 && m_editingRow != m_announced) m_announceLater->start();
}

void ReportServer::announceEditing()
{
    if (m_editingRow < 0 || m_editingRow == m_announced || m_gone) return;
    if (m_announced >= 0) announce("idle", m_announced);
    announce("editing", m_editingRow);
    m_announced = m_editingRow;
}

QHash<qint64, QString> ReportServer::editors() const
{
    QHash<qint64, QString> out;
    for (auto it = m_editors.cbegin(); it != m_editors.cend(); ++it)
        out.insert(it.key(), it->user);
    return out;
}

QString ReportServer::location() const
{
    return QStringLiteral("鉴定库@%1/%2").arg(m_address.shown()).arg(m_year);
}

void ReportServer::choose(const std::optional<reportquery::Criteria> &criteria)
{
    if (criteria) {
        if (const QString why = reportquery::refusal(*criteria); !why.isEmpty())
            throw AppError(why);
    }
    const reportquery::Dialect dialect = reportquery::Dialect::Server;
    reportquery::Statement statement = criteria ? reportquery::statementFor(*criteria, dialect)
                                                : reportquery::everyReport(dialect);
    m_reports->clearParameters();
    for (auto it = statement.parameters.cbegin(); it != statement.parameters.cend(); ++it)
        m_reports->setParameter(it.key(), it.value());
    m_readAhead->forget();
    m_reports->setSelection(statement.rows);
}

calcudata::CalcuRows ReportServer::loadCalcuRows()
{
    std::optional<reportstore::ReadAlong> along = std::exchange(m_taken, std::nullopt);
    if (along && m_takenSerial != m_reports->loadSerial()) along.reset();
    calcudata::CalcuRows rows = m_store.load(*m_reports, std::move(along));
    readNeighboursAhead();
    return rows;
}

void ReportServer::readNeighboursAhead()
{
    if (m_gone || m_reports->state() != Dataset::State::Browse) return;
    const int at = m_reports->recNo() - 1;
    if (at < 0) return;
    QVector<qint64> ids;
    for (const int i : {at + 1, at - 1}) {
        if (i >= 0 && i < m_reports->recordCount()) ids << m_reports->rowIdAt(i);
    }
    m_readAhead->want(ids, m_reports->rowSelect(), m_reports->rowWidth());
}

ConflictError ReportServer::namingWho(const ConflictError &e, bool deleting) const
{
    const qint64 row = m_reports->currentRowId();
    if (row < 0) return e;
    std::optional<serverdb::AuditEntry> last;
    try {
        last = serverdb::lastChangeOf(m_connection.database(), row);
    } catch (const AppError &) {
        return e; // the general words, then
    }
    if (!last) return e;
    const QString who = QStringLiteral("%1 在 %2 %3了这份报告")
                            .arg(last->user, last->time,
                                 last->operation == QLatin1String("删除") ? QStringLiteral("删除")
                                                                          : QStringLiteral("保存"));
    return {e.kind(), deleting ? who + QStringLiteral("，没有删除任何内容。请重新载入，查看数据库中"
                                                      "现在的内容。")
                               : who + QStringLiteral("，为了不覆盖别人保存的内容，本次修改没有保存"
                                                      "。您的修改仍留在窗口中；请重新载入，查看数"
                                                      "据库中现在的内容。")};
}

template <typename Write> void ReportServer::write(Write &&doWrite, bool deleting)
{
    // The link may know already what its word on the window's thread has not told yet.
    if (!m_gone && !m_link->answers()) lost(true);
    if (const QString why = goneReason(); !why.isEmpty()) throw SourceGoneError(why);
    try {
        doWrite();
    } catch (const ConflictError &e) {
        throw namingWho(e, deleting);
    } catch (const AppError &) {
        // A write that met a silent link ended when the link shut its connection.
        const bool silent = !m_link->answers();
        if (silent || !reachable()) {
            lost(silent);
            throw SourceGoneError(goneReason());
        }
        throw;
    }
}

void ReportServer::store(const calcudata::CalcuRows &rows, const ReportAlong &along)
{
    // Nothing read before the store is shown after it.
    m_readAhead->forget();
    write([&] { m_store.store(*m_reports, rows, along.grading, along.photos); });
    readNeighboursAhead();
}

reportphotos::Photos ReportServer::loadPhotos()
{
    return m_store.loadPhotos(*m_reports);
}

QByteArray ReportServer::photoThumbnail(qint64 photoId) const
{
    return reportphotos::thumbnail(m_reports->database(), photoId);
}

QByteArray ReportServer::photoImage(qint64 photoId) const
{
    return reportphotos::image(m_reports->database(), photoId);
}

void ReportServer::remove()
{
    m_readAhead->forget();
    write([&] { m_reports->remove(); }, true);
    m_store.forget();
}

bool ReportServer::changedElsewhere() const
{
    return !m_gone && m_reports->isOpen() && m_toldAt != 0 && m_toldAt == m_reports->readSerial();
}

bool ReportServer::reachable() const
{
    QSqlQuery probe(m_connection.database());
    return probe.exec(QStringLiteral("select 1")) && probe.next();
}

bool ReportServer::reconnect() const
{
    // A new connection under a new name: the old one's driver holds the dead socket.
    sql::Connection fresh;
    try {
        fresh = serverdb::connect(m_address, QStringLiteral("server"));
    } catch (const AppError &) {
        return false;
    }
    m_reports->forgetStatements();
    m_store.forgetStatements();
    m_reports->setConnectionName(fresh.name());
    m_connection = std::move(fresh);
    m_link->guard(m_connection.database());
    try {
        openYear();
    } catch (const AppError &) {
        return false;
    }
    // What others stored while the server could not tell us is unknown: read it all again.
    m_readAhead->forget();
    m_toldAt = m_reports->readSerial();
    if (!m_editors.isEmpty()) {
        m_editors.clear(); // they say so again (hello)
        if (m_tellEditors) m_tellEditors();
    }
    if (m_tell) m_tell();
    return true;
}

bool ReportServer::connectionBroken() const
{
    // What the driver learnt on its own (it takes in the server's notifications as they come):
    // no statement is sent, so a silent link costs no wait.
    const PGconn *conn = pgHandleOf(m_connection.database());
    return !conn || PQstatus(conn) == CONNECTION_BAD;
}

void ReportServer::answered(const QList<int> &backends)
{
    // Not in the middle of the source's own work (a long read lets the windows paint).
    if (responsive::inTick()) return;
    if (!m_gone && connectionBroken()) lost(false); // tried again after a while
    if (m_gone) {
        goneReason(); // tries again, and tells when it is back
        return;
    }
    dropGoneEditors(backends);
}

void ReportServer::lost(bool silent)
{
    if (m_gone) return;
    m_gone = true;
    m_readAhead->forget();
    m_silent = silent;
    m_lastTry.start();
    if (m_tellGone) m_tellGone();
}

QString ReportServer::goneReason() const
{
    if (!m_gone) return {};
    // A connection is tried only once the link finds the server answering: a connection over a
    // silent link would keep the window waiting.
    if (m_link->answers() && (!m_lastTry.isValid() || m_lastTry.elapsed() >= RetryMs)) {
        m_lastTry.start();
        if (reconnect()) {
            m_gone = false;
            m_silent = false;
            if (m_tellGone) m_tellGone();
            return {};
        }
    }
    if (m_silent)
        return QStringLiteral("数据库服务器 %1 没有响应（网络连接可能已中断），不能保存到那里。"
                              "您的修改仍留在窗口中；服务器恢复响应后程序会自动重新连接，那时"
                              "可以再保存，也可以另存为报告文件。")
            .arg(m_address.shown());
    return QStringLiteral("与数据库服务器 %1 的连接已断开，不能保存到那里。您的修改仍留在窗口中；"
                          "服务器恢复后可以再保存，也可以另存为报告文件。")
        .arg(m_address.shown());
}

std::optional<QList<ReportChange>> ReportServer::changesOfShown() const
{
    QList<ReportChange> out;
    const qint64 row = m_reports->isEmpty() ? -1 : m_reports->currentRowId();
    if (row < 0) return out; // not stored yet
    if (const QString why = goneReason(); !why.isEmpty()) throw SourceGoneError(why);
    for (const serverdb::AuditEntry &e : serverdb::auditOf(m_connection.database(), row))
        out << ReportChange{e.user, e.time, e.operation, e.oldRow};
    return out;
}

bool ReportServer::saveCopy(const QString &target,
                            const std::function<bool(int permille)> &progress) const
{
    // Read on a thread and a connection of its own: a large year never stalls the window.
    const ReportPlace from = place();
    return WriteDatabaseCopy(target, [&] {
        return RunWithProgress(
            [&](const std::function<bool(int)> &step) {
                const sql::Connection own = from.connect(QStringLiteral("export"));
                return serverdb::exportYear(own.database(), target, step);
            },
            progress);
    });
}
