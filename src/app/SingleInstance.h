#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class QLocalServer;
class QLocalSocket;

// One running program per user and display. The first program listens on a local socket in the
// user's runtime folder; a later start hands the files named on its command line over to it and
// ends. A socket left behind by a program that crashed is taken over.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // What the running program did with one file handed over to it.
    enum class Outcome
    {
        Opened,      // opened in a new report window
        AlreadyOpen, // it was open: its window was brought forward
        NotOpened,   // it could not be opened; the running program told the user why
    };
    using FileHandler = std::function<QList<Outcome>(const QStringList &paths)>;

    // The socket of this user and display: <runtime folder>/lumarel-<uid>-<display>.socket.
    static QString socketPath();

    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // Hands paths over to a program already running for this user and display. True when one
    // took them (it then opens them and raises its window); false when none runs, in which case
    // this process has become the one that listens. Either way nothing is left half done.
    bool handOverOrListen(const QStringList &paths);
    bool isListening() const;

    // Files handed over later go to handler; the ones that came before it was set are given to
    // it at once.
    void setFileHandler(FileHandler handler);

    // The client's side, also for tests: sends paths to the program listening on socketPath
    // and, when outcomes is given, waits for what it did with each. False when none listens.
    static bool sendFiles(const QString &socketPath, const QStringList &paths,
                          QList<Outcome> *outcomes = nullptr, int timeoutMs = 5000);

private:
    void acceptConnections();
    void readRequest(QLocalSocket *socket);

    QLocalServer *m_server = nullptr;
    FileHandler m_handler;
    QList<QPair<QLocalSocket *, QStringList>> m_waiting; // arrived before a handler was set
};
