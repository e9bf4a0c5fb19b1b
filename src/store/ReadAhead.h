#pragma once

#include "ReportStore.h"
#include "ServerDatabase.h"

#include <QString>
#include <QVariant>
#include <QVector>

#include <memory>
#include <optional>
#include <thread>

// A report as a move shows it, read before the move: its row as Dataset reads it, its
// calculation rows and how it is graded, as ReportStore::load() reads them.
struct ReadReport
{
    qint64 rowId = -1;
    bool found = false;
    QVector<QVariant> row;
    reportstore::ReadAlong along;
};

// Reads the reports a window on a server's year is likely to show next (the neighbours of the
// shown one) on a thread and a connection of its own, so that Next and Prior find them read
// instead of asking the server while the window waits: over an office's network each question
// is a round trip, and a move asked three. A report read is handed out once, and only while
// nothing was stored since it was asked for: forget() (the window's own stores and deletes,
// others' stores told by the server) drops everything read or being read. Failures are not
// told: a report not read ahead is read by the window as before.
class ReportReadAhead
{
public:
    ReportReadAhead(const serverdb::Address &address, int year);
    // Ends at once: a read waiting on a server that stopped answering is cut off.
    ~ReportReadAhead();
    ReportReadAhead(const ReportReadAhead &) = delete;
    ReportReadAhead &operator=(const ReportReadAhead &) = delete;

    // Reads these rows (in this order) instead of any asked for before and not yet read;
    // `rowSelect` is the window's statement of a row (Dataset::rowSelect()), `width` its values.
    void want(const QVector<qint64> &rowIds, const QString &rowSelect, int width);
    // The report of the row read since the last forget(), taken out; none when it is not.
    std::optional<ReadReport> take(qint64 rowId);
    // Drops every report read or being read, and the wishes.
    void forget();
    // Waits until every report asked for is read or given up (for tests).
    void waitUntilIdle();

    // Between the window's thread and the reading thread.
    struct Shared;

private:
    class Reader;
    void run();
    void readWishes(Reader &reader);

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};
