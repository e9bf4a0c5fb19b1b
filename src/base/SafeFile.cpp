/*
 * Writes a file into a locked temporary file beside its target and renames that file over the
 * target only after every write, the flush and, when Synced, an fsync have succeeded. open()
 * resolves the target and checks that it may be replaced. It then sweeps stale temporary files and
 * creates and locks a fresh one. write() and the Device gather bytes in m_buffer, or write them
 * straight past the cache. The first failed write stays in m_errno until sync() throws it.
 * commit() syncs, renames and, unless Scratch, syncs the folder; cancel() and every fail() unlink
 * the temporary file.
 */
#include "SafeFile.h"

#include "AppError.h"
#include "FileReason.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace {

SafeFile::SystemCalls &systemCalls()
{
    // A table rather than direct calls, so replaceSystemCalls can swap fsync and rename while
    // every other call stays the system's.
    static SafeFile::SystemCalls calls{::fsync, ::rename};
    return calls;
}

const char TempSuffix[] = ".lumarel-tmp";
constexpr int BufferSize = 64 * 1024;
// Room for the dot, the random part and the suffix within the 255 bytes of a file name.
constexpr int MaxNameBytes = 200;

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The same file at path as the one open on fd (not replaced meanwhile).
bool sameFile(int fd, const QByteArray &path)
{
    struct stat a
    {
    };
    struct stat b
    {
    };
    // lstat, not stat: a symbolic link put at path does not count as the open file.
    return ::fstat(fd, &a) == 0 && ::lstat(path.constData(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

QString randomPart()
{
    // Six characters from 36; a name already taken is met by open()'s O_EXCL loop, which tries up
    // to 100 names.
    static const char chars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString s;
    for (int i = 0; i < 6; ++i)
        s += QLatin1Char(chars[QRandomGenerator::global()->bounded(int(sizeof chars - 1))]);
    return s;
}

// The target's name cut to fit, without splitting a character.
QString shortName(const QString &name)
{
    QString s = name;
    while (encoded(s).size() > MaxNameBytes)
        s.chop(1);
    return s;
}

} // namespace

class SafeFile::Device : public QIODevice
{
public:
    // Opened unbuffered at once, so every stream write reaches writeData and a failure is seen by
    // that very write.
    explicit Device(SafeFile &file) : m_file(file) { QIODevice::open(WriteOnly | Unbuffered); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        // After the first failure every later write returns -1; the errno stays for commit to
        // throw.
        if (m_file.m_errno != 0 || m_file.m_fd < 0) return -1;
        // Stream writes come from unaligned buffers, so they leave O_DIRECT.
        m_file.useCache();
        m_file.m_buffer.append(data, size);
        if (m_file.m_buffer.size() >= BufferSize && !m_file.flushBuffer()) return -1;
        return size;
    }

private:
    SafeFile &m_file;
};

SafeFile::SafeFile(const QString &target, Durability durability)
    : m_requested(target), m_durability(durability), m_target(target)
{
}

SafeFile::~SafeFile()
{
    cancel();
}

QString SafeFile::writeFailure(const QString &reason) const
{
    return QStringLiteral("不能写入文件 %1：%2").arg(native(m_requested), reason);
}

void SafeFile::fail(const QString &reason)
{
    cancel();
    throw AppError(writeFailure(reason));
}

bool SafeFile::isTempName(const QString &fileName)
{
    // Length check: sizeof TempSuffix is 13, so more than 20 characters are needed; the shortest
    // real name, "." + one character + "." + six random + the 12-character suffix, has 21.
    return fileName.startsWith(QLatin1Char('.')) && fileName.endsWith(QLatin1String(TempSuffix)) &&
           fileName.size() > int(sizeof TempSuffix) + 7;
}

int SafeFile::removeStale(const QString &folder)
{
    const QDir dir(folder);
    const QString pattern = QStringLiteral("*") + QLatin1String(TempSuffix);
    // Hidden must be listed because every temporary name starts with a dot.
    const QStringList names = dir.entryList({pattern, pattern + QStringLiteral("-journal")},
                                            QDir::Files | QDir::Hidden | QDir::System);
    int removed = 0;
    for (const QString &name : names) {
        // A journal's name does not end in the suffix, so it fails here and is left to the second
        // loop.
        if (!isTempName(name)) continue;
        const QByteArray path = encoded(dir.filePath(name));
        // O_NOFOLLOW keeps a link with such a name from being followed; O_NONBLOCK keeps a FIFO
        // from blocking the open.
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // A writer holds its lock until its file has its final name.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && sameFile(fd, path) &&
            ::unlink(path.constData()) == 0) {
            ++removed;
            // The journal a database engine kept beside it.
            ::unlink((path + "-journal").constData());
        }
        ::close(fd);
    }
    // Journals whose file is gone.
    for (const QString &name : names) {
        if (!name.endsWith(QLatin1String("-journal"))) continue;
        // sizeof "-journal" counts the terminating zero, so 8 characters are cut, leaving the
        // temporary file's path.
        const QString base = dir.filePath(name.chopped(int(sizeof "-journal") - 1));
        if (isTempName(QFileInfo(base).fileName()) && !QFileInfo::exists(base) &&
            QFile::remove(dir.filePath(name)))
            ++removed;
    }
    return removed;
}

QString SafeFile::openRegular(QFile &file, const QString &path)
{
    // O_NONBLOCK lets a FIFO open at once instead of waiting for a writer; it is cleared once the
    // file proves regular.
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return filereason::ofErrno(errno);
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return filereason::ofErrno(err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (S_ISDIR(st.st_mode)) return filereason::ofErrno(EISDIR);
        return QStringLiteral("这不是普通文件，而是管道、设备或套接字");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // On success QFile owns fd and closes it; on failure it is closed here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return filereason::ofFile(file);
    }
    return {};
}

void SafeFile::open()
{
    // A second open() keeps the temporary file already made and everything written to it.
    if (m_fd >= 0) return;
    m_errno = 0;
    m_direct = false;
    m_buffer.clear();
    const QFileInfo requested(m_requested);
    m_target = requested.absoluteFilePath();
    if (requested.isSymLink()) {
        const QString canonical = requested.canonicalFilePath();
        // A dangling link has no canonical path, so the link's own text is taken.
        m_target = canonical.isEmpty() ? requested.symLinkTarget() : canonical;
    }
    const QFileInfo target(m_target);
    const QByteArray targetName = encoded(m_target);
    struct stat old
    {
    };
    const bool replacing = ::stat(targetName.constData(), &old) == 0;
    if (replacing && S_ISDIR(old.st_mode)) fail(filereason::ofErrno(EISDIR));
    if (replacing && S_ISREG(old.st_mode) && ::access(targetName.constData(), W_OK) != 0)
        fail(QStringLiteral("文件是只读的，不能替换"));

    const QString folder = target.absolutePath();
    // Its count is not needed; a stale file it cannot remove does no harm to this write.
    removeStale(folder);
    // For target /home/u/report.doc the names tried are /home/u/.report.doc.<random>.lumarel-tmp.
    const QString stem = QStringLiteral("/.") + shortName(target.fileName()) + QLatin1Char('.');
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        const QString temp = folder + stem + randomPart() + QLatin1String(TempSuffix);
        const QByteArray name = encoded(temp);
        // 0666: the umask makes it what every new document of the user is.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            const int err = errno;
            // fail() never returns, so the general reason is given only when the folder exists.
            if (err == ENOENT) fail(QStringLiteral("文件夹 %1 不存在").arg(native(folder)));
            fail(filereason::ofErrno(err));
        }
        // Locked, and still ours: a cleaner may have taken it in the moment before the lock.
        if (::flock(fd, LOCK_EX) != 0 || !sameFile(fd, name)) {
            ::close(fd);
            continue;
        }
        m_fd = fd;
        m_temp = temp;
    }
    if (m_fd < 0) fail(QStringLiteral("不能建立临时文件"));
    if (replacing && S_ISREG(old.st_mode)) {
        // The replaced file's mode and, where allowed, its owner stay.
        ::fchmod(m_fd, old.st_mode & 0777);
        struct stat now
        {
        };
        // The owner is changed only where it differs, and a refusal (no privilege) is ignored.
        if (::fstat(m_fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid))
            (void)::fchown(m_fd, old.st_uid, old.st_gid);
    }
}

bool SafeFile::writeAll(const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(size));
        if (n < 0 && errno == EINTR) continue;
        if (m_direct && (n < 0 ? errno == EINVAL : n < size)) {
            // Refused past the cache, or cut short (the rest would no longer be aligned): the
            // rest goes the usual way, which also tells a full disk as such.
            useCache();
            if (n > 0) {
                data += n;
                size -= n;
            }
            continue;
        }
        if (n <= 0) {
            // A write of zero bytes counts as EIO, so the loop cannot go on forever.
            m_errno = n < 0 ? errno : EIO;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool SafeFile::flushBuffer()
{
    const bool ok = writeAll(m_buffer.constData(), m_buffer.size());
    // Cleared even on failure; the error is already in m_errno.
    m_buffer.clear();
    return ok;
}

bool SafeFile::bypassCache()
{
    if (m_fd < 0) open();
    // Direct writing starts only on an empty buffer at an offset that is a multiple of 4096;
    // otherwise the current mode is returned unchanged.
    if (m_direct || !m_buffer.isEmpty() || ::lseek(m_fd, 0, SEEK_CUR) % DirectAlignment != 0)
        return m_direct;
    const int flags = ::fcntl(m_fd, F_GETFL);
    m_direct = flags >= 0 && ::fcntl(m_fd, F_SETFL, flags | O_DIRECT) == 0;
    return m_direct;
}

void SafeFile::useCache()
{
    if (!m_direct) return;
    m_direct = false;
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags >= 0) ::fcntl(m_fd, F_SETFL, flags & ~O_DIRECT);
}

void SafeFile::write(const char *data, qint64 size)
{
    if (m_fd < 0) open();
    const bool aligned =
        reinterpret_cast<quintptr>(data) % DirectAlignment == 0 && size % DirectAlignment == 0;
    if (m_direct && !aligned) useCache();
    // Once m_errno is set nothing more is written; the failure is thrown below.
    if (m_errno == 0 && m_direct) {
        writeAll(data, size);
    } else if (m_errno == 0) {
        m_buffer.append(data, size);
        if (m_buffer.size() >= BufferSize) flushBuffer();
    }
    if (m_errno != 0) fail(filereason::ofErrno(m_errno));
}

void SafeFile::write(const QByteArray &bytes)
{
    write(bytes.constData(), bytes.size());
}

QIODevice *SafeFile::device()
{
    if (m_fd < 0) open();
    // One device per temporary file; commit() and cancel() drop it.
    if (!m_device) m_device = std::make_unique<Device>(*this);
    return m_device.get();
}

SafeFile::SystemCalls SafeFile::replaceSystemCalls(const SystemCalls &calls)
{
    return std::exchange(systemCalls(), calls);
}

void SafeFile::sync()
{
    // Never an empty file in place of one that was given up.
    if (m_fd < 0) throw AppError(writeFailure(QStringLiteral("写入已被取消")));
    // The buffer is flushed only while no write has failed, so the first error is the one
    // reported.
    if (m_errno == 0) flushBuffer();
    if (m_errno != 0) fail(filereason::ofErrno(m_errno));
    // Scratch files skip fsync; only the checks of every write protect them.
    if (m_durability == Durability::Synced && systemCalls().fsync(m_fd) != 0)
        fail(filereason::ofErrno(errno));
}

void SafeFile::commit()
{
    // sync() throws with the temporary file removed, so a failed flush never reaches the rename.
    sync();
    // Renamed while still locked, so no cleaner takes the finished file for a stale one.
    if (systemCalls().rename(encoded(m_temp).constData(), encoded(m_target).constData()) != 0)
        fail(filereason::ofErrno(errno));
    ::close(m_fd); // the data is on the disk: a late error of close changes nothing
    m_fd = -1;
    m_temp.clear();
    m_device.reset();
    // Scratch files are rebuilt before use, so their new name need not survive a crash.
    if (m_durability == Durability::Scratch) return;
    // The new name on the disk too.
    const int dir = ::open(encoded(QFileInfo(m_target).absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        // A folder that cannot be opened or synced leaves the rename standing; the file is already
        // complete.
        systemCalls().fsync(dir);
        ::close(dir);
    }
}

void SafeFile::cancel() noexcept
{
    // The device goes first, so no stream write can reach a closed handle.
    m_device.reset();
    m_buffer.clear();
    if (m_fd < 0) return;
    ::unlink(encoded(m_temp).constData());
    ::close(m_fd);
    m_fd = -1;
    m_temp.clear();
}

void SafeFile::writeWhole(const QString &path, const QByteArray &bytes, Durability durability)
{
    // If any step throws, fail() or the destructor has already removed the temporary file.
    SafeFile file(path, durability);
    file.open();
    file.write(bytes);
    file.commit();
}
