#pragma once

#include <QHostAddress>
#include <QList>
#include <QLocalSocket>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

// A TCP relay on 127.0.0.1 to a server's Unix socket, on a thread of its own (a window waiting
// for the server must not stop it), that can stop forwarding without closing anything: the
// program's side then has a half-open link, its bytes taken and no answer coming back, as when
// a switch restarts or a VPN drops.
class TcpRelay
{
public:
    explicit TcpRelay(const QString &socketPath) : m_path(socketPath)
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        run([this] {
            m_server = new QTcpServer(&m_context);
            QObject::connect(m_server, &QTcpServer::newConnection, &m_context,
                             [this] { accept(); });
            m_server->listen(QHostAddress::LocalHost, 0);
            m_port = m_server->serverPort();
        });
    }
    ~TcpRelay()
    {
        run([this] {
            for (const Pair &p : std::as_const(m_pairs)) {
                // A socket being destroyed still says it disconnects: nothing is pumped then.
                if (p.server) p.server->disconnect();
                if (p.client) p.client->disconnect();
                delete p.client;
            }
            delete m_server;
        });
        m_thread.quit();
        m_thread.wait();
    }
    TcpRelay(const TcpRelay &) = delete;
    TcpRelay &operator=(const TcpRelay &) = delete;

    quint16 port() const { return m_port; }
    // Stops forwarding: bytes are taken from both sides and held, and nothing is closed.
    void pause()
    {
        run([this] { m_forwarding = false; });
    }
    // Forwards again, what was held first, and passes on the closes that came meanwhile.
    void resume()
    {
        run([this] {
            m_forwarding = true;
            for (const Pair &p : std::as_const(m_pairs))
                pump(p);
        });
    }

private:
    struct Pair
    {
        QPointer<QTcpSocket> client;
        QPointer<QLocalSocket> server; // a child of the client
    };

    template <typename Work> void run(Work work)
    {
        QMetaObject::invokeMethod(&m_context, work, Qt::BlockingQueuedConnection);
    }

    void accept()
    {
        while (QTcpSocket *client = m_server->nextPendingConnection()) {
            client->setParent(&m_context);
            auto *server = new QLocalSocket(client);
            server->connectToServer(m_path);
            server->waitForConnected(5000);
            const Pair p{client, server};
            m_pairs.append(p);
            const auto forward = [this, p] { pump(p); };
            QObject::connect(client, &QTcpSocket::readyRead, client, forward);
            QObject::connect(server, &QLocalSocket::readyRead, client, forward);
            QObject::connect(client, &QTcpSocket::disconnected, client, forward);
            QObject::connect(server, &QLocalSocket::disconnected, client, forward);
        }
    }

    void pump(const Pair &p)
    {
        if (!m_forwarding || !p.client || !p.server) return;
        if (p.client->bytesAvailable() > 0) p.server->write(p.client->readAll());
        if (p.server->bytesAvailable() > 0) p.client->write(p.server->readAll());
        if (p.client->state() == QAbstractSocket::UnconnectedState ||
            p.server->state() == QLocalSocket::UnconnectedState) {
            p.server->disconnectFromServer();
            p.client->disconnectFromHost();
            p.client->deleteLater();
        }
    }

    QString m_path;
    QThread m_thread;
    QObject m_context; // lives on the relay's thread
    QTcpServer *m_server = nullptr;
    QList<Pair> m_pairs;
    quint16 m_port = 0;
    bool m_forwarding = true;
};
