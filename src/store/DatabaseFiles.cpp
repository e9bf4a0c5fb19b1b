#include "DatabaseFiles.h"

#include "AppError.h"
#include "FileReason.h"
#include "Guard.h"
#include "Prompter.h"
#include "RawSqlite.h"
#include "ReportDatabase.h"
#include "Responsive.h"
#include "SafeFile.h"
#include "Sql.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

sqlite3 *handleOf(const QSqlDatabase &db)
{
    sqlite3 *handle = rawsqlite::handleOf(db);
    if (!handle) throw AppError(QStringLiteral("数据库驱动不是 SQLite。"));
    return handle;
}

// A failure of the copy's connection: the system's reason when a write or read failed,
// otherwise the engine's, in Chinese either way.
AppError engineError(sqlite3 *db, int rc, const SafeFile &out)
{
    const int err = sqlite3_system_errno(db);
    const QString why =
        err != 0 ? filereason::ofErrno(err)
                 : sql::reason(QSqlError(QString(), QString::fromUtf8(sqlite3_errmsg(db)),
                                         QSqlError::StatementError, QString::number(rc)));
    return AppError(QStringLiteral("不能写入文件 %1：%2").arg(out.targetPath(), why));
}

// Pages per step of the online backup: a few milliseconds of work.
constexpr int PagesPerStep = 1024;
// Bytes per step of the file copy.
constexpr qint64 BytesPerStep = qint64(4) << 20;

// The source's committed pages into a new file at temp: SQLite's online backup, which starts
// over by itself when another connection commits meanwhile. Page by page, it takes about twice
// as long as copying the file. Returns false when stopped.
bool backupInto(const QSqlDatabase &source, const SafeFile &out,
                const std::function<bool(int)> &progress)
{
    const sql::Connection to = sql::Connection::openSqlite(
        out.tempPath(), QStringLiteral("copyto"), QString(), QStringLiteral("建立复制文件"));
    // A new file of our own: no journal to keep, it is synced once at the end.
    sql::exec(to.database(), QStringLiteral("PRAGMA journal_mode=OFF"));
    sql::exec(to.database(), QStringLiteral("PRAGMA synchronous=OFF"));
    sqlite3 *dst = handleOf(to.database());
    sqlite3_backup *backup = sqlite3_backup_init(dst, "main", handleOf(source), "main");
    if (!backup) throw engineError(dst, sqlite3_errcode(dst), out);
    int rc = SQLITE_OK;
    bool stopped = false;
    while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        rc = sqlite3_backup_step(backup, PagesPerStep);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(20);
        const int total = sqlite3_backup_pagecount(backup);
        const int done = total - sqlite3_backup_remaining(backup);
        if (rc != SQLITE_DONE && progress &&
            !progress(total > 0 ? int(qint64(done) * 1000 / total) : 0)) {
            stopped = true;
            break;
        }
    }
    const int finished = sqlite3_backup_finish(backup);
    if (stopped) return false;
    if (rc != SQLITE_DONE) throw engineError(dst, rc, out);
    if (finished != SQLITE_OK) throw engineError(dst, finished, out);
    return true;
}

// The file's bytes into the new file, in steps; in the kernel where it can.
bool copyBytes(const QString &source, SafeFile &out, const std::function<bool(int)> &progress)
{
    QFile in;
    const QString why = SafeFile::openRegular(in, source);
    if (!why.isEmpty()) throw AppError(QStringLiteral("不能读取文件 %1：%2").arg(source, why));
    const auto writeFailure = [&](const QString &reason) {
        return AppError(QStringLiteral("不能写入文件 %1：%2").arg(out.targetPath(), reason));
    };
    const qint64 total = in.size();
    qint64 done = 0;
    bool inKernel = true;
    while (done < total) {
        const qint64 want = std::min(BytesPerStep, total - done);
        qint64 n = 0;
        if (inKernel) {
            loff_t from = done;
            loff_t to = done;
            n = ::copy_file_range(in.handle(), &from, out.handle(), &to, size_t(want), 0);
            if (n < 0 && done == 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                inKernel = false; // another file system or an old kernel: read and write
                continue;
            }
            if (n < 0) throw writeFailure(filereason::ofErrno(errno));
        } else {
            const QByteArray bytes = in.read(want);
            if (bytes.isEmpty() && in.error() != QFileDevice::NoError)
                throw AppError(
                    QStringLiteral("不能读取文件 %1：%2").arg(source, filereason::ofFile(in)));
            out.write(bytes);
            n = bytes.size();
        }
        if (n == 0) throw AppError(QStringLiteral("文件 %1 在复制时变短了。").arg(source));
        done += n;
        // The copy goes to the disk while it is made: the sync at the end waits for less. What
        // is on the disk leaves memory: gigabytes of written pages would crowd out everything
        // else, and the windows' every allocation would then wait for the disk.
        if (done % (8 * BytesPerStep) == 0) {
            ::sync_file_range(out.handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
            if (inKernel && done >= 16 * BytesPerStep) {
                const off64_t written = done - 16 * BytesPerStep;
                constexpr off64_t Length = 8 * BytesPerStep;
                ::sync_file_range(out.handle(), written, Length,
                                  SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                      SYNC_FILE_RANGE_WAIT_AFTER);
                ::posix_fadvise(out.handle(), written, Length, POSIX_FADV_DONTNEED);
            }
        }
        if (progress && done < total && !progress(int(done * 1000 / total))) return false;
    }
    return true;
}

// The committed state of the source into a new file at temp. With the rollback journal the
// file holds exactly what was committed while a read transaction keeps every writer out, so
// the bytes are copied as they lie, as fast as cp; a file in WAL mode goes through the online
// backup. Returns false when stopped.
bool copyCommitted(const QString &source, SafeFile &out, const std::function<bool(int)> &progress)
{
    const sql::Connection from = reportdb::openConnection(source, QStringLiteral("copy"));
    const QSqlDatabase db = from.database();
    QString mode;
    {
        QSqlQuery q = sql::exec(db, QStringLiteral("PRAGMA journal_mode"));
        if (q.next()) mode = q.value(0).toString().toLower();
    }
    if (mode == QLatin1String("wal")) return backupInto(db, out, progress);
    sql::exec(db, QStringLiteral("BEGIN"));
    const struct EndRead
    {
        QSqlDatabase db;
        ~EndRead() { QSqlQuery(db).exec(QStringLiteral("COMMIT")); }
    } endRead{db};
    sql::exec(db, QStringLiteral("select count(*) from sqlite_master")).finish(); // the read lock
    return copyBytes(source, out, progress);
}

// The copy on a thread of its own (with connections of its own), committed there too: after
// gigabytes written, the disk may take a while for it. Returns false when stopped.
bool copyOnThread(const QString &source, SafeFile &out, const std::function<bool(int)> &progress)
{
    return RunWithProgress(
        [&](const std::function<bool(int)> &step) {
            // The last answer is awaited before the copy replaces the target: stopped at the
            // end, nothing is copied either.
            const bool copied = copyCommitted(source, out, step) && step(1000);
            if (copied) out.commit();
            return copied;
        },
        progress);
}

// Whether two names reach one file: another spelling of the path (./a.had, a linked folder, a
// hard link) as well as the same name in another case.
bool sameFile(const QString &a, const QString &b)
{
    if (a.compare(b, Qt::CaseInsensitive) == 0) return true;
    struct stat sa = {};
    struct stat sb = {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The wait of the windows' thread for the work's thread: their event loop runs meanwhile, so
// that they paint and time what they time, until a step or the end wakes it or a tick passes.
// User input waits for `progress`, whose dialog takes it, as it did before the dialog shows.
class WindowsWait
{
public:
    explicit WindowsWait(std::chrono::milliseconds tick)
    {
        m_tick.setInterval(int(tick.count()));
        QObject::connect(&m_tick, &QTimer::timeout, &m_loop, &QEventLoop::quit);
        m_tick.start();
    }
    WindowsWait(const WindowsWait &) = delete;
    WindowsWait &operator=(const WindowsWait &) = delete;
    // From any thread.
    void wake()
    {
        QMetaObject::invokeMethod(
            &m_waker, [this] { m_loop.quit(); }, Qt::QueuedConnection);
    }
    void run() { m_loop.exec(QEventLoop::ExcludeUserInputEvents); }

private:
    QEventLoop m_loop;
    QTimer m_tick;
    QObject m_waker; // destroyed first: a wake posted too late is dropped with it
};

} // namespace

bool RunWithProgress(const std::function<bool(const std::function<bool(int)> &step)> &work,
                     const std::function<bool(int)> &progress)
{
    constexpr auto TickMs = std::chrono::milliseconds(30);
    std::mutex mutex;
    std::condition_variable changed;
    int permille = 0;
    bool stepDone = false;
    bool finished = false;
    bool stop = false;
    bool stopped = false;
    QString error;

    // On the thread of the windows the wait runs their event loop, woken by each step.
    std::optional<WindowsWait> windows;
    if (progress && QCoreApplication::instance() &&
        QThread::currentThread() == QCoreApplication::instance()->thread())
        windows.emplace(TickMs);
    const auto wake = [&] {
        if (windows) windows->wake();
    };

    std::thread worker([&] {
        responsive::yieldToWindows();
        bool completed = false;
        try {
            completed = work([&](int done) {
                std::unique_lock<std::mutex> lock(mutex);
                permille = done;
                stepDone = true;
                changed.notify_all();
                wake();
                changed.wait(lock, [&] { return !stepDone; });
                return !stop;
            });
        } catch (const std::exception &e) {
            error = filereason::ofException(e);
        }
        const std::lock_guard<std::mutex> lock(mutex);
        stopped = error.isEmpty() && !completed;
        finished = true;
        changed.notify_all();
        wake();
    });

    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
        if (windows) {
            if (!stepDone && !finished) {
                lock.unlock();
                windows->run();
                lock.lock();
            }
        } else {
            changed.wait_for(lock, TickMs, [&] { return stepDone || finished; });
        }
        if (finished) break;
        const int now = permille;
        const bool step = stepDone;
        lock.unlock();
        // Asked once to stop, the caller is not asked again.
        const bool goOn = !stop && (!progress || progress(now));
        lock.lock();
        if (!goOn) stop = true;
        if (step) {
            stepDone = false;
            changed.notify_all();
        }
    }
    lock.unlock();
    worker.join();
    if (!error.isEmpty()) throw AppError(error);
    if (stopped || stop) return false;
    if (progress) progress(1000);
    return true;
}

QString copyRefusal(const QString &source, const QString &target)
{
    if (!QFileInfo(source).isFile())
        return QStringLiteral("源文件 ") + source + QStringLiteral(" 不存在!");
    if (sameFile(source, target))
        return QStringLiteral("源文件: ") + source + QStringLiteral(" 和\r目标文件: ") + target +
               QStringLiteral(" 相同!\r复制失败!");
    return {};
}

bool CopyDatabaseFile(const QString &source, const QString &target,
                      const std::function<bool(int)> &progress)
{
    bool copied = false;
    try {
        [&] {
            if (const QString why = copyRefusal(source, target); !why.isEmpty()) {
                prompter().error(why);
                return;
            }
            // A snapshot through the engine (only committed data, never a half-written state)
            // into a new file that replaces the target only when it is complete.
            SafeFile out(target);
            out.open();
            if (!copyOnThread(source, out, progress)) return; // stopped: nothing is left behind
            copied = true;
        }();
    } catch (const std::exception &e) {
        // The fixed message first, then what actually went wrong.
        prompter().error(QStringLiteral("复制 ") + source + QStringLiteral(" 错误!\n") +
                         failureText(e));
        return false;
    }
    return copied;
}

bool WriteDatabaseCopy(const QString &target, const std::function<bool()> &write)
{
    const QString shown = QDir::toNativeSeparators(target);
    try {
        return write();
    } catch (const std::exception &e) {
        prompter().error(QStringLiteral("复制数据库到 ") + shown + QStringLiteral(" 错误!\n") +
                         failureText(e));
        return false;
    }
}

bool CopyOpenDatabase(const QString &connectionName, const QString &target,
                      const std::function<bool(int)> &progress)
{
    return WriteDatabaseCopy(target, [&] {
        // Through the open connection: it still reads the file it opened.
        SafeFile out(target);
        out.open();
        if (!backupInto(QSqlDatabase::database(connectionName, false), out, progress) ||
            (progress && !progress(1000)))
            return false; // stopped: nothing is left behind
        out.commit();
        return true;
    });
}
