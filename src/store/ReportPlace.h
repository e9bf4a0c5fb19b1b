#pragma once

#include "ReportQuery.h"
#include "ServerDatabase.h"
#include "Sql.h"

#include <QString>

#include <memory>

class ReportSource;

// Where a window's reports are kept, as a value that outlives the window and can be reached
// again from any thread: a report database file, or a year on the office's database server.
class ReportPlace
{
public:
    static ReportPlace file(const QString &path);
    static ReportPlace server(const serverdb::Address &address, int year);

    bool isServer() const { return m_year != 0; }
    // The file's path (empty for a server).
    const QString &path() const { return m_path; }
    // The name captions show: the file's base name, or "鉴定库@本机/2004".
    QString name() const;
    reportquery::Dialect dialect() const
    {
        return isServer() ? reportquery::Dialect::Server : reportquery::Dialect::File;
    }

    // A connection of its own to the reports, for the calling thread only (Qt's connections
    // belong to the thread that made them); throws AppError with the reason.
    sql::Connection connect(const QString &prefix) const;
    // The reports as a source of their own, on a connection of its own.
    std::unique_ptr<ReportSource> open() const;

private:
    QString m_path;
    serverdb::Address m_address;
    int m_year = 0;
};
