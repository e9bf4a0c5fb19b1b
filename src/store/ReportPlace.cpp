/*
 * Builds a place from either a file path or a server address with a year, and turns it into a
 * caption, a connection for the calling thread, or a report source. A nonzero year marks the
 * server, which is why file() leaves the year at 0.
 */
#include "ReportPlace.h"

#include "ReportDatabase.h"
#include "ReportFile.h"
#include "ReportServer.h"

#include <QFileInfo>

ReportPlace ReportPlace::file(const QString &path)
{
    ReportPlace p;
    p.m_path = path;
    return p;
}

ReportPlace ReportPlace::server(const serverdb::Address &address, int year)
{
    ReportPlace p;
    p.m_address = address;
    p.m_year = year;
    return p;
}

QString ReportPlace::name() const
{
    if (!isServer()) return QFileInfo(m_path).completeBaseName();
    return QStringLiteral("鉴定库@%1/%2").arg(m_address.shownHost()).arg(m_year);
}

sql::Connection ReportPlace::connect(const QString &prefix) const
{
    // A server connection is switched to the place's year before it is handed out; a file
    // connection needs no year.
    if (!isServer()) return reportdb::openConnection(m_path, prefix);
    sql::Connection c = serverdb::connect(m_address, prefix);
    serverdb::useYear(c.database(), m_year);
    // Work on a thread of its own (statistics, the register, a copy) reads a whole year.
    serverdb::allowLongStatements(c.database());
    return c;
}

std::unique_ptr<ReportSource> ReportPlace::open() const
{
    if (isServer()) return std::make_unique<ReportServer>(m_address, m_year);
    return std::make_unique<ReportFile>(m_path);
}
