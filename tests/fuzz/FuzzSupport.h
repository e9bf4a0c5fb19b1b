#pragma once

#include "Prompter.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>

// What every fuzz target needs: a prompter that answers like a user who cancels, a private
// folder for the files the readers are handed, and a way to fail loudly on a broken promise.
namespace fuzz {

class QuietPrompter : public Prompter
{
public:
    Button message(const QString &, const QString &, Icon, int buttons, Button) override
    {
        ++messages;
        return (buttons & Cancel) ? Cancel : (buttons & No) ? No : Ok;
    }
    QString openFileName(const FileRequest &) override { return QString(); }
    QString saveFileName(const FileRequest &) override { return QString(); }
    bool printDialog(PrintRequest &) override { return false; }
    long messages = 0;
};

// A folder of this process under /dev/shm when there is one (the readers are handed real files;
// memory is quicker than the disk), otherwise the temporary folder.
inline QString workFolder()
{
    // Made once, removed when the fuzzer ends (the text outlives every static it could use).
    static const QString *path = [] {
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                                       : QDir::tempPath();
        auto *dir = new QString(
            base + QStringLiteral("/lumarel-fuzz-%1").arg(QCoreApplication::applicationPid()));
        QDir().mkpath(*dir);
        std::atexit([] { QDir(*path).removeRecursively(); });
        return dir;
    }();
    return *path;
}

inline void writeFile(const QString &path, const uint8_t *data, size_t size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size)) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", qPrintable(path));
        std::abort();
    }
}

inline QByteArray fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray("<none>");
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// A broken promise: the fuzzer keeps the input that shows it.
[[noreturn]] inline void fail(const char *what)
{
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

} // namespace fuzz
