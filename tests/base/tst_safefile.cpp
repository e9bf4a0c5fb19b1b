// Files written whole or not at all, temporary files that never stay behind, reading only what
// is a regular file, and failures told in Chinese.
#include "AppError.h"
#include "FileLimits.h"
#include "FileReason.h"
#include "Guard.h"
#include "SafeFile.h"
#include "ScriptedPrompter.h"
#include "Unprivileged.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamWriter>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writePlain(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write the fixture %s", qPrintable(path));
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

QString failureOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const AppError &e) {
        return e.message();
    }
    return {};
}

// The child process of the stale-file tests: begins a file in a folder, says where its
// temporary file is, then either waits until its input closes or dies at once as if killed.
int writeAndHold(const QString &target, bool die)
{
    SafeFile file(target);
    file.open();
    file.write(QByteArray(1000, 'x'));
    std::cout << QFile::encodeName(file.tempPath()).constData() << std::endl;
    if (die) ::raise(SIGKILL);
    char c = 0;
    while (::read(0, &c, 1) > 0) {
    }
    return 0;
}

// Bytes that start on a block of the disk, as writes past the page cache need them.
struct Blocks
{
    explicit Blocks(qsizetype size)
        : data(static_cast<char *>(std::aligned_alloc(SafeFile::DirectAlignment,
                                                      size_t(size + SafeFile::DirectAlignment))),
               &std::free)
    {
    }
    std::unique_ptr<char, decltype(&std::free)> data;
};

bool writesPastTheCache(const SafeFile &file)
{
    return (::fcntl(file.handle(), F_GETFL) & O_DIRECT) != 0;
}

// What the calls that make a file durable did, in order: "sync <what>" and "rename", the synced
// descriptor named by what it is (the temporary file, the folder).
QStringList g_calls;

QString whatIs(int fd)
{
    struct stat st
    {
    };
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) return QStringLiteral("folder");
    const QString name = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd));
    return SafeFile::isTempName(QFileInfo(name).fileName()) ? QStringLiteral("temporary file")
                                                            : name;
}

int recordingSync(int fd)
{
    g_calls << QStringLiteral("sync ") + whatIs(fd);
    return ::fsync(fd);
}

int recordingRename(const char *from, const char *to)
{
    g_calls << QStringLiteral("rename");
    return std::rename(from, to);
}

} // namespace

class TestSafeFile : public QObject
{
    Q_OBJECT

private slots:
    void replacesTheFileWhenComplete()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("报告 副本.had"));
        writePlain(path, "old");
        const QByteArray big(300 * 1024, 'b'); // more than one buffer
        SafeFile file(path);
        file.open();
        QVERIFY(SafeFile::isTempName(QFileInfo(file.tempPath()).fileName()));
        QCOMPARE(QFileInfo(file.tempPath()).absolutePath(), dir.path()); // same disk
        file.write(big);
        QCOMPARE(readAll(path), QByteArray("old")); // untouched until the commit
        file.commit();
        QCOMPARE(readAll(path), big);
        QCOMPARE(entries(dir.path()), QStringList{QFileInfo(path).fileName()});

        // A write given up replaces nothing, not even when committed afterwards.
        SafeFile given(path);
        given.open();
        given.write("half");
        given.cancel();
        QVERIFY_THROWS_EXCEPTION(AppError, given.commit());
        QCOMPARE(readAll(path), big);
        QCOMPARE(entries(dir.path()), QStringList{QFileInfo(path).fileName()});
    }

    // A document is on the disk before it takes the name, and its new name is on the disk after:
    // a power cut leaves the old file or the whole new one, never an empty file of the new name.
    // A scratch file is renamed unsynced.
    void syncedBeforeTheRename_data()
    {
        QTest::addColumn<bool>("scratch");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("document") << false
                                  << QStringList{QStringLiteral("sync temporary file"),
                                                 QStringLiteral("rename"),
                                                 QStringLiteral("sync folder")};
        QTest::newRow("scratch") << true << QStringList{QStringLiteral("rename")};
    }
    void syncedBeforeTheRename()
    {
        QFETCH(bool, scratch);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.ini"));
        writePlain(path, "old");
        g_calls.clear();
        const SafeFile::SystemCalls system =
            SafeFile::replaceSystemCalls({recordingSync, recordingRename});
        try {
            SafeFile::writeWhole(path, "new",
                                 scratch ? SafeFile::Durability::Scratch
                                         : SafeFile::Durability::Synced);
        } catch (...) {
            SafeFile::replaceSystemCalls(system);
            throw;
        }
        SafeFile::replaceSystemCalls(system);
        QCOMPARE(readAll(path), QByteArray("new"));
        QFETCH(QStringList, calls);
        QCOMPARE(g_calls, calls);
    }

    // Whatever fails, the old file stays byte for byte, no temporary file stays, and the message
    // names the file and says in Chinese why.
    void failureLeavesTheOldFile_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        QTest::newRow("disk full while writing") << "limit write"
                                                 << "文件太大";
        QTest::newRow("disk full in the final flush") << "limit flush"
                                                      << "文件太大";
        QTest::newRow("disk full under a stream writer") << "limit stream"
                                                         << "文件太大";
        QTest::newRow("disk full past the page cache") << "limit direct"
                                                       << "文件太大";
        QTest::newRow("folder missing") << "no folder"
                                        << "不存在";
        QTest::newRow("target is a folder") << "folder"
                                            << "文件夹";
        QTest::newRow("read-only file") << "read-only file"
                                        << "只读";
        QTest::newRow("read-only folder") << "read-only folder"
                                          << "没有权限";
    }
    void failureLeavesTheOldFile()
    {
        QFETCH(QString, how);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("模板"));
        QVERIFY(QDir().mkpath(folder));
        QString path = folder + QStringLiteral("/房屋.Btp");
        const QByteArray old(20000, 'o');
        if (how == QLatin1String("no folder"))
            path = dir.filePath(QStringLiteral("无此文件夹/房屋.Btp"));
        else if (how == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        else
            writePlain(path, old);
        if (how.startsWith(QLatin1String("read-only"))) {
            if (rerunUnprivileged()) return;
            const QString which = how.endsWith(QLatin1String("file")) ? path : folder;
            QVERIFY(QFile::setPermissions(which, QFile::ReadOwner | QFile::ExeOwner));
            if (QFileInfo(which).isWritable()) {
                QFile::setPermissions(which,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                QSKIP("root writes through file permissions");
            }
        }
        const QStringList before = entries(folder);

        QString message;
        {
            // 64 KB: the 16 KB of the flush case fit into the buffer and fail only at commit.
            FileSizeLimit limit(how.startsWith(QLatin1String("limit")) ? 64 * 1024 : RLIM_INFINITY);
            message = failureOf([&] {
                SafeFile file(path);
                file.open();
                if (how == QLatin1String("limit stream")) {
                    QXmlStreamWriter xml(file.device());
                    xml.writeStartDocument();
                    for (int i = 0; i < 20000; ++i)
                        xml.writeTextElement(QStringLiteral("row"), QStringLiteral("鉴定情况"));
                    xml.writeEndDocument();
                } else if (how == QLatin1String("limit direct")) {
                    const Blocks blocks(200 * 1024);
                    std::memset(blocks.data.get(), 'n', 200 * 1024);
                    file.bypassCache();
                    file.write(blocks.data.get(), 200 * 1024);
                } else {
                    file.write(QByteArray(
                        how == QLatin1String("limit flush") ? 16 * 1024 : 200 * 1024, 'n'));
                    file.write(
                        QByteArray(how == QLatin1String("limit flush") ? 60 * 1024 : 1, 'n'));
                }
                file.commit();
            });
        }
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY2(
            message.startsWith(QStringLiteral("不能写入文件 ") + QDir::toNativeSeparators(path)),
            qPrintable(message));
        QVERIFY2(message.contains(reason), qPrintable(message));
        QCOMPARE(entries(folder), before);
        if (QFileInfo(path).isFile()) QCOMPARE(readAll(path), old);
    }

    // Whole blocks from block-aligned memory go past the page cache; anything else (a tail, a
    // block from elsewhere, a stream writer) makes the rest go the usual way. The file has the
    // same bytes either way.
    void writesPastTheCacheKeepTheBytes_data()
    {
        // Sizes in order; "u" from memory not on a block, "s" through the stream device.
        QTest::addColumn<QString>("writes");
        QTest::addColumn<bool>("pastAtTheEnd");
        QTest::newRow("blocks only") << "8192 65536 1048576" << true;
        QTest::newRow("blocks, then a tail") << "8192 4096 100" << false;
        QTest::newRow("a tail, then blocks") << "100 4096 8192" << false;
        QTest::newRow("a block from elsewhere") << "4096 u4096 4096" << false;
        QTest::newRow("a stream writer between") << "4096 s10 4096" << false;
    }
    void writesPastTheCacheKeepTheBytes()
    {
        QFETCH(QString, writes);
        QFETCH(bool, pastAtTheEnd);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("main.txt"));
        writePlain(path, "old");
        SafeFile file(path);
        file.open();
        const bool past = file.bypassCache();
        QCOMPARE(past, writesPastTheCache(file));
        const Blocks blocks(1 << 20);
        QByteArray expected;
        char fill = 'a';
        for (const QString &w : writes.split(QLatin1Char(' '))) {
            const bool unaligned = w.startsWith(QLatin1Char('u'));
            const bool stream = w.startsWith(QLatin1Char('s'));
            const int size = (unaligned || stream ? w.mid(1) : w).toInt();
            char *const at = blocks.data.get() + (unaligned ? 1 : 0);
            for (int i = 0; i < size; ++i)
                at[i] = char(fill + i % 7);
            ++fill;
            if (stream)
                QCOMPARE(file.device()->write(at, size), qint64(size));
            else
                file.write(at, size);
            expected.append(at, size);
        }
        if (past) QCOMPARE(writesPastTheCache(file), pastAtTheEnd);
        file.commit();
        QCOMPARE(readAll(path), expected);
        if (!past) QSKIP("this file system writes only through the page cache");
    }

    void newFilesFollowTheUmask_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("mode");
        QTest::newRow("022") << 022 << 0644;
        QTest::newRow("077") << 077 << 0600;
        QTest::newRow("002") << 002 << 0664;
    }
    void newFilesFollowTheUmask()
    {
        QFETCH(int, mask);
        QFETCH(int, mode);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.pdf"));
        {
            const ScopedUmask scoped{mode_t(mask)};
            SafeFile::writeWhole(path, "new");
        }
        QCOMPARE(fileMode(path), mode);
        // A file that is replaced keeps its mode, whatever the umask.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
        {
            const ScopedUmask scoped{mode_t(mask)};
            SafeFile::writeWhole(path, "newer");
        }
        QCOMPARE(fileMode(path), 0640);
        QCOMPARE(readAll(path), QByteArray("newer"));
    }

    void symbolicLinkStaysALink()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("real"))));
        const QString real = dir.filePath(QStringLiteral("real/config.ini"));
        const QString link = dir.filePath(QStringLiteral("config.ini"));
        writePlain(real, "old");
        QVERIFY(QFile::link(real, link));
        SafeFile::writeWhole(link, "new");
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(readAll(real), QByteArray("new"));
    }

    // Temporary files of a writer that was killed go at the next write to their folder; those
    // of a writer still at work stay.
    void staleTemporaryFilesAreRemoved()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("导出.pdf"));
        const auto start = [&](QProcess &p, bool die) {
            p.start(
                QCoreApplication::applicationFilePath(),
                {die ? QStringLiteral("--die-while-writing") : QStringLiteral("--hold"), target});
            if (!p.waitForReadyRead(10000)) return QString();
            return QFile::decodeName(p.readAllStandardOutput().trimmed());
        };
        QProcess live;
        const QString liveTemp = start(live, false);
        QProcess dead;
        const QString deadTemp = start(dead, true);
        QVERIFY(dead.waitForFinished(10000));
        QVERIFY(QFile::exists(deadTemp) && QFile::exists(liveTemp));
        // Another program's file of a similar name is not ours and stays.
        const QString foreign = dir.filePath(QStringLiteral(".导出.pdf.abc123"));
        writePlain(foreign, "x");

        SafeFile::writeWhole(dir.filePath(QStringLiteral("其他.ini")), "x");
        QVERIFY(!QFile::exists(deadTemp));
        QVERIFY(QFile::exists(liveTemp));
        QVERIFY(QFile::exists(foreign));
        live.closeWriteChannel();
        QVERIFY(live.waitForFinished(10000));
        QVERIFY(!QFile::exists(liveTemp)); // a writer that gives up removes its own
        QCOMPARE(readAll(target), QByteArray("<unreadable>"));
    }

    // Only regular files are opened for reading: a pipe or a device would block for good or
    // never end.
    void readsOnlyRegularFiles_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("reason"); // empty: opened
        QTest::newRow("regular file") << "file"
                                      << "";
        QTest::newRow("named pipe") << "fifo"
                                    << "不是普通文件";
        QTest::newRow("endless device") << "/dev/zero"
                                        << "不是普通文件";
        QTest::newRow("link to a device") << "link"
                                          << "不是普通文件";
        QTest::newRow("folder") << "folder"
                                << "文件夹";
        QTest::newRow("missing") << "missing"
                                 << "不存在";
    }
    void readsOnlyRegularFiles()
    {
        QFETCH(QString, what);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("x.Btp"));
        if (what == QLatin1String("file"))
            writePlain(path, "55");
        else if (what == QLatin1String("fifo"))
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        else if (what == QLatin1String("link"))
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        else if (what == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        else if (what != QLatin1String("missing"))
            path = what;
        QElapsedTimer timer;
        timer.start();
        QFile file;
        const QString why = SafeFile::openRegular(file, path);
        QVERIFY(timer.elapsed() < 5000);
        if (reason.isEmpty()) {
            QCOMPARE(why, QString());
            QCOMPARE(file.readAll(), QByteArray("55"));
        } else {
            QVERIFY2(why.contains(reason), qPrintable(why));
            QVERIFY(!file.isOpen());
        }
    }

    // Reasons name what failed in Chinese; the system's own text may follow in parentheses.
    void reasonsInChinese_data()
    {
        QTest::addColumn<int>("errnum");
        QTest::addColumn<QString>("chinese");
        QTest::newRow("disk full") << ENOSPC << "磁盘已满";
        QTest::newRow("no permission") << EACCES << "没有权限";
        QTest::newRow("read-only file system") << EROFS << "只读";
        QTest::newRow("folder not found") << ENOENT << "不存在";
        QTest::newRow("file is a folder") << EISDIR << "文件夹";
        QTest::newRow("out of memory") << ENOMEM << "内存不足";
        QTest::newRow("quota") << EDQUOT << "配额";
    }
    void reasonsInChinese()
    {
        QFETCH(int, errnum);
        QFETCH(QString, chinese);
        const QString reason = filereason::ofErrno(errnum);
        QVERIFY2(reason.startsWith(chinese) || reason.contains(chinese), qPrintable(reason));
        QVERIFY2(reason.contains(QStringLiteral("（") + QString::fromLocal8Bit(strerror(errnum))),
                 qPrintable(reason));
    }

    void qtAndLibraryFailuresInChinese()
    {
        QTemporaryDir dir;
        QFile missing(dir.filePath(QStringLiteral("无.ini")));
        QVERIFY(!missing.open(QIODevice::ReadOnly));
        QVERIFY2(filereason::ofFile(missing).startsWith(QStringLiteral("文件或文件夹不存在")),
                 qPrintable(filereason::ofFile(missing)));
        QFile folder(dir.path());
        QVERIFY(!folder.open(QIODevice::WriteOnly));
        QVERIFY2(filereason::ofFile(folder).startsWith(QStringLiteral("这是一个文件夹")),
                 qPrintable(filereason::ofFile(folder)));

        ScriptedPrompter p;
        QVERIFY(!guarded([] { throw std::bad_alloc(); }));
        QCOMPARE(p.messageTexts(), QStringList{QStringLiteral("内存不足")});
    }
};

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--hold") == 0)
        return writeAndHold(QFile::decodeName(argv[2]), false);
    if (argc == 3 && qstrcmp(argv[1], "--die-while-writing") == 0)
        return writeAndHold(QFile::decodeName(argv[2]), true);
    QCoreApplication app(argc, argv);
    TestSafeFile test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_safefile.moc"
