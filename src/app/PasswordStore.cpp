/*
 * Keeps server passwords in the desktop secret store through QtKeychain, one entry per connection
 * name under a single service name. Each call first checks over the session D-Bus that the Secret
 * Service is running or can be started. When it is not, read returns empty, write returns false
 * and remove does nothing. Every job has the insecure fallback off and runs to its end in a local
 * event loop.
 */
#include "PasswordStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>

#include <qt6keychain/keychain.h>

namespace passwordstore {

namespace {

// The service name every entry is stored under; changing it loses access to passwords already
// kept.
const QString Service = QStringLiteral("lumarel-server");
const QString SecretService = QStringLiteral("org.freedesktop.secrets");

// Runs a keychain job to its end; the store may ask the user to unlock it meanwhile.
void runJob(QKeychain::Job &job)
{
    // The job lives on the caller's stack, so it must not delete itself when it finishes.
    job.setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    // User input waits until the job ends, while other events keep being handled.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

bool available(QString *why)
{
    // Without the Secret Service QtKeychain would fall back to a plain file: not for passwords.
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus there is no store.
    QDBusConnectionInterface *dbus = bus.isConnected() ? bus.interface() : nullptr;
    bool found = false;
    if (dbus) {
        found = dbus->isServiceRegistered(SecretService).value();
        // A Secret Service that D-Bus can start on demand also counts as available.
        if (!found) {
            const QDBusReply<QStringList> activatable =
                dbus->call(QStringLiteral("ListActivatableNames"));
            found = activatable.isValid() && activatable.value().contains(SecretService);
        }
    }
    if (!found && why)
        *why = QStringLiteral("这台电脑的桌面没有密码保管服务（如 GNOME 密钥环或 KWallet），"
                              "不能保存密码；每次连接时请输入密码。");
    return found;
}

QString read(const QString &connection)
{
    if (!available()) return {};
    QKeychain::ReadPasswordJob job(Service);
    job.setInsecureFallback(false);
    job.setKey(connection);
    runJob(job);
    // Any job error, including no entry for the key, gives an empty string, the same as an
    // unavailable store.
    return job.error() == QKeychain::NoError ? job.textData() : QString();
}

bool write(const QString &connection, const QString &password, QString *why)
{
    if (!available(why)) return false;
    QKeychain::WritePasswordJob job(Service);
    job.setInsecureFallback(false);
    job.setKey(connection);
    job.setTextData(password);
    runJob(job);
    if (job.error() == QKeychain::NoError) return true;
    if (why) *why = QStringLiteral("密码保管服务没有保存密码（它可能被锁定，或保存被取消了）。");
    return false;
}

void remove(const QString &connection)
{
    if (!available()) return;
    QKeychain::DeletePasswordJob job(Service);
    job.setInsecureFallback(false);
    job.setKey(connection);
    // The outcome is not checked, so a missing entry or a refused delete passes silently.
    runJob(job);
}

} // namespace passwordstore
