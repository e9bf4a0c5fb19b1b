#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>

#include <unistd.h>

namespace {

constexpr quint32 RequestMagic = 0x4C554D31; // "LUM1"
constexpr char Received = 'R';
constexpr auto StreamVersion = QDataStream::Qt_6_4;

// The display this process shows its windows on, as a name fit for a file.
QString displayName()
{
    const QString platform = QGuiApplication::platformName();
    QString display;
    if (platform == QLatin1String("xcb"))
        display = QString::fromLocal8Bit(qgetenv("DISPLAY"));
    else if (platform.startsWith(QLatin1String("wayland")))
        display = QString::fromLocal8Bit(qgetenv("WAYLAND_DISPLAY"));
    if (display.isEmpty()) display = platform.isEmpty() ? QStringLiteral("none") : platform;
    QString safe;
    for (const QChar c : display)
        safe += (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('.') ||
                        c == QLatin1Char('-')
                    ? c
                    : QLatin1Char('_');
    // A socket path has room for about 100 bytes.
    if (safe.size() > 24)
        safe = QString::fromLatin1(
            QCryptographicHash::hash(display.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    return safe;
}

bool waitForBytes(QLocalSocket &socket, qint64 count, const QDeadlineTimer &deadline)
{
    while (socket.bytesAvailable() < count) {
        if (socket.state() != QLocalSocket::ConnectedState && socket.bytesAvailable() < count)
            return false;
        if (!socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))) &&
            deadline.hasExpired())
            return socket.bytesAvailable() >= count;
    }
    return true;
}

} // namespace

QString SingleInstance::socketPath()
{
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) runtime = QDir::tempPath();
    return runtime + QStringLiteral("/lumarel-%1-%2.socket").arg(::getuid()).arg(displayName());
}

SingleInstance::SingleInstance(QObject *parent) : QObject(parent) {}

SingleInstance::~SingleInstance()
{
    if (m_server) m_server->close(); // removes the socket file
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

bool SingleInstance::handOverOrListen(const QStringList &paths)
{
    const QString path = socketPath();
    // Two programs started at the same moment decide one after the other.
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.setStaleLockTime(0); // a lock is stale only when its process is gone
    const bool locked = lock.tryLock(10000);
    if (sendFiles(path, paths, nullptr, 2000)) return true;
    // Nobody answers: a socket file still there was left by a program that ended abnormally.
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    if (!m_server->listen(path)) {
        // Without the socket the program still works; only a later start opens a second one.
        qWarning("lumarel: cannot listen on %s: %s", qPrintable(path),
                 qPrintable(m_server->errorString()));
    }
    if (locked) lock.unlock();
    return false;
}

void SingleInstance::setFileHandler(FileHandler handler)
{
    m_handler = std::move(handler);
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto &[socket, paths] : waiting) {
        QPointer<QLocalSocket> guard(socket);
        const QList<Outcome> outcomes = m_handler(paths);
        if (!guard) continue;
        QDataStream out(socket);
        out.setVersion(StreamVersion);
        out << quint32(outcomes.size());
        for (Outcome o : outcomes)
            out << quint8(o);
        socket->disconnectFromServer();
    }
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->bytesAvailable() > 0) readRequest(socket);
    }
}

void SingleInstance::readRequest(QLocalSocket *socket)
{
    QDataStream in(socket);
    in.setVersion(StreamVersion);
    in.startTransaction();
    quint32 magic = 0;
    QStringList paths;
    in >> magic >> paths;
    if (!in.commitTransaction()) return; // the rest is still on its way
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    if (magic != RequestMagic) {
        socket->abort();
        return;
    }
    // The sender may end now; what becomes of the files is told to whoever waits for it.
    socket->write(&Received, 1);
    socket->flush();
    if (!m_handler) {
        m_waiting.append({socket, paths});
        return;
    }
    QPointer<QLocalSocket> guard(socket);
    const QList<Outcome> outcomes = m_handler(paths); // may show messages
    if (!guard || guard->state() != QLocalSocket::ConnectedState) return;
    QDataStream out(socket);
    out.setVersion(StreamVersion);
    out << quint32(outcomes.size());
    for (Outcome o : outcomes)
        out << quint8(o);
    socket->flush();
    socket->disconnectFromServer();
}

bool SingleInstance::sendFiles(const QString &socketPath, const QStringList &paths,
                               QList<Outcome> *outcomes, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(1000)) return false;
    {
        QDataStream out(&socket);
        out.setVersion(StreamVersion);
        out << RequestMagic << paths;
    }
    const QDeadlineTimer deadline(timeoutMs);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
    }
    // The request is with the running program now; one that is busy reads it when it can. It
    // says at once that it took the files, before it opens them.
    if (!waitForBytes(socket, 1, deadline)) return true;
    char reply = 0;
    if (socket.read(&reply, 1) != 1 || reply != Received) return true;
    if (!outcomes) return true;
    outcomes->clear();
    if (!waitForBytes(socket, 4, deadline)) return true;
    QDataStream in(&socket);
    in.setVersion(StreamVersion);
    quint32 count = 0;
    in >> count;
    if (count > quint32(paths.size()) || !waitForBytes(socket, count, deadline)) return true;
    for (quint32 i = 0; i < count; ++i) {
        quint8 o = 0;
        in >> o;
        outcomes->append(static_cast<Outcome>(o));
    }
    return true;
}
