#pragma once

#include "AppError.h"
#include "Dataset.h"

#include <QString>
#include <QVariantMap>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// What a dataset selects, so that the same rows can be read again on a connection of its own.
struct ResultSetSource
{
    QString databasePath;
    QString table;
    QVector<Dataset::Column> columns;
    QVector<qint64> rowIds; // in the dataset's order
};
ResultSetSource resultSetOf(const Dataset &ds, const QString &databasePath);

// Writes the rows of a result set, every column, as an XML record set to path (through a
// temporary file and a rename), reading them one by one on the given connection: no lock on the
// file outlasts one row, so a window's save never waits for the writing. Throws AppError with
// the reason when the file cannot be written. Returns false, having written nothing, once
// `cancelled` is set.
bool writeResultSetXml(const ResultSetSource &source, const QSqlDatabase &db, const QString &path,
                       const std::atomic_bool *cancelled = nullptr, qint64 keepFree = 0);

// The writing stopped (nothing written) because the disk would have been left with less than
// it must keep free.
class NoRoomError : public AppError
{
public:
    using AppError::AppError;
};

// How much a result set must leave free on the disk that holds path: 1 GB, or a tenth of the
// disk where that is more. A result set never fills the disk.
qint64 resultSetKeepFree(const QString &path);

// Writes a result set on a thread of its own with a read-only connection of its own, so that a
// query over 100,000 reports shows its rows at once and the window keeps answering.
class ResultSetWriter
{
public:
    ResultSetWriter() = default;
    ~ResultSetWriter(); // cancels a write under way and waits for it
    ResultSetWriter(const ResultSetWriter &) = delete;
    ResultSetWriter &operator=(const ResultSetWriter &) = delete;

    // Starts writing, after cancelling a write still under way. `failed` runs on the writer's
    // thread with the reason when the file could not be written; `skipped` (when given) instead
    // when the disk has not the room the result set must leave free (keepFree bytes; by default
    // resultSetKeepFree).
    void start(ResultSetSource source, const QString &path,
               std::function<void(const QString &)> failed,
               std::function<void(const QString &)> skipped = {}, qint64 keepFree = -1);
    void cancel();
    // Waits until the write under way (if any) has finished.
    void wait();

private:
    std::thread m_thread;
    std::shared_ptr<std::atomic_bool> m_cancelled;
};
