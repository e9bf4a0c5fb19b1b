#pragma once

#include <QString>
#include <exception>

// The one exception type of the lower layers. Its text is shown to the user as it stands,
// so it is always a complete Chinese sentence (with the underlying reason where there is one).
class AppError : public std::exception
{
public:
    explicit AppError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8())
    {
    }
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The user chose to stop after being told what happened: nothing more is to be shown.
class Cancelled : public AppError
{
public:
    Cancelled() : AppError(QString()) {}
};
