#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QFile;
class QIODevice;

// Writes a file whole or not at all. The bytes go into a temporary file beside the target; every
// write, the flush and the sync are checked, and only a complete file takes the target's name
// (one rename, so a reader sees the old file or the new one). On any failure the old file stays
// as it was, the temporary file is removed and AppError says in Chinese what failed.
//
// The new file is created like any document (the user's umask); a file it replaces keeps its
// mode. A target that is a symbolic link is written where the link points. A file the user made
// read-only is not replaced.
//
// Temporary files are named ".<name>.<random>.lumarel-tmp" and locked (flock) while they are
// written. Each write to a folder first removes the ones there whose lock can be taken: those
// left behind by a process that ended while writing.
class SafeFile
{
public:
    enum class Durability
    {
        Synced, // on the disk before it takes the name: documents, settings, copies
        Scratch // rebuilt before every use (the page files): checked, renamed, never synced
    };

    explicit SafeFile(const QString &target, Durability durability = Durability::Synced);
    ~SafeFile(); // an uncommitted temporary file is removed
    SafeFile(const SafeFile &) = delete;
    SafeFile &operator=(const SafeFile &) = delete;

    // Creates the temporary file.
    void open();
    // The file that will be replaced (the link's destination for a symbolic link).
    const QString &targetPath() const { return m_target; }
    // Where the bytes are written until commit; writers that open files by name (SQLite) may
    // write it themselves.
    const QString &tempPath() const { return m_temp; }
    int handle() const { return m_fd; }

    void write(const QByteArray &bytes);
    void write(const char *data, qint64 size);

    // For a large file nobody reads soon (a result set of a gigabyte): writes of whole blocks
    // from an aligned buffer (DirectAlignment: address, size and offset) go past the page cache
    // (O_DIRECT), so they neither wait for memory to be reclaimed nor push the reports' own pages
    // out of it. The first other write, or a file system that refuses, makes the writes go the
    // usual way again; either way the bytes are the same. Returns whether writes go past it.
    bool bypassCache();
    static constexpr int DirectAlignment = 4096;

    // A sequential device over write() for stream writers: a failure makes its write return -1
    // and is thrown again by commit().
    QIODevice *device();

    // Writes what is buffered and syncs the temporary file (commit does it too; a caller may
    // do it beforehand on a thread of its own).
    void sync();
    // Flushes and syncs the temporary file and renames it over the target. After cancel() (or
    // a failure) there is nothing to commit: it throws.
    void commit();
    // Removes the temporary file; the target stays as it was.
    void cancel() noexcept;

    // The whole of bytes into path, through a SafeFile.
    static void writeWhole(const QString &path, const QByteArray &bytes,
                           Durability durability = Durability::Synced);
    // Whether a file name is one of ours.
    static bool isTempName(const QString &fileName);
    // Removes the temporary files of a folder that no running writer holds; returns how many.
    static int removeStale(const QString &folder);

    // The calls that put a file on the disk and give it its name. A test puts in its own to see
    // their order; the program keeps the system's. Returns the calls they replace.
    struct SystemCalls
    {
        int (*fsync)(int fd);
        int (*rename)(const char *from, const char *to);
    };
    static SystemCalls replaceSystemCalls(const SystemCalls &calls);

    // Opens path for reading only when it is a regular file (a pipe, a device or a folder would
    // block or never end). Returns an empty string, or the Chinese reason why not.
    static QString openRegular(QFile &file, const QString &path);

private:
    class Device;
    bool flushBuffer();
    bool writeAll(const char *data, qint64 size);
    void useCache();
    [[noreturn]] void fail(const QString &reason);
    QString writeFailure(const QString &reason) const;

    QString m_requested;
    Durability m_durability;
    QString m_target;
    QString m_temp;
    int m_fd = -1;
    int m_errno = 0; // the first failed write, kept for commit()
    bool m_direct = false;
    QByteArray m_buffer;
    std::unique_ptr<Device> m_device;
};
