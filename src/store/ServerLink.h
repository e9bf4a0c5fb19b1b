#pragma once

#include "ServerDatabase.h"

#include <QList>
#include <QObject>
#include <QSqlDatabase>

#include <memory>
#include <thread>

// Whether a database server still answers, asked every few seconds on a thread and a
// connection of its own, so that no window ever waits for the answer. A link can go silent
// without closing (a switch restarted, Wi-Fi gone, a VPN dropped) and TCP may take hours to
// notice: a server that gives no answer within a few seconds counts as lost, and the connection
// handed to guard() has its socket shut then, so that a statement waiting on it ends at once
// with an error instead of waiting for TCP to give up.
class ServerLink : public QObject
{
    Q_OBJECT
public:
    // How often the server is asked, and how long an answer (or a new connection) may take.
    static constexpr int IntervalMs = 2000;
    static constexpr int AnswerWithinMs = 5000;

    explicit ServerLink(const serverdb::Address &address, QObject *parent = nullptr);
    ~ServerLink() override;
    ServerLink(const ServerLink &) = delete;
    ServerLink &operator=(const ServerLink &) = delete;

    // The connection whose socket is shut when the server stops answering: the last one handed
    // in, while it is open (an invalid one for none).
    void guard(const QSqlDatabase &db);
    // Whether the server answered the last question (true until a question failed). Any thread.
    bool answers() const;

signals:
    // The server stopped answering in time (`silent`) or refused the connection (it is down,
    // or ended ours). Told once, on the thread that made the link.
    void lost(bool silent);
    // The server answered; `backends` are the process ids of the connections to its database.
    void answered(const QList<int> &backends);

public:
    struct Shared; // what the asking thread shares with the link

private:
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};
