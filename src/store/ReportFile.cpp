#include "ReportFile.h"

#include "DatabaseFiles.h"
#include "Dataset.h"
#include "ReportDatabase.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace {

bool identityOf(const QString &path, quint64 *device, quint64 *inode)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
    *device = quint64(st.st_dev);
    *inode = quint64(st.st_ino);
    return true;
}

} // namespace

ReportFile::ReportFile(const QString &path)
    : m_path(path), m_connection(reportdb::uniqueConnectionName(QStringLiteral("report"))),
      m_reports(std::make_unique<Dataset>(m_connection))
{
    openFile();
    choose(std::nullopt);
}

ReportFile::~ReportFile()
{
    close();
}

void ReportFile::readRowIdsAhead()
{
    m_reports->readRowIdsAhead(m_path, [path = m_path, device = m_device, inode = m_inode] {
        quint64 d = 0;
        quint64 i = 0;
        return identityOf(path, &d, &i) && d == device && i == inode;
    });
}

void ReportFile::openFile()
{
    reportdb::open(m_path, m_connection);
    identityOf(m_path, &m_device, &m_inode);
}

void ReportFile::close()
{
    m_reports->close();
    m_store.forget();
    reportdb::close(m_connection);
}

void ReportFile::choose(const std::optional<reportquery::Criteria> &criteria)
{
    if (criteria) {
        if (const QString why = reportquery::refusal(*criteria); !why.isEmpty())
            throw AppError(why);
    }
    const reportquery::Statement statement =
        criteria ? reportquery::statementFor(*criteria) : reportquery::everyReport();
    m_reports->clearParameters();
    for (auto it = statement.parameters.cbegin(); it != statement.parameters.cend(); ++it)
        m_reports->setParameter(it.key(), it.value());
    m_reports->setSql(statement.sql);
}

calcudata::CalcuRows ReportFile::loadCalcuRows()
{
    return m_store.load(*m_reports);
}

void ReportFile::store(const calcudata::CalcuRows &rows)
{
    checkNotGone();
    m_store.store(*m_reports, rows);
}

void ReportFile::remove()
{
    checkNotGone();
    m_reports->remove();
    m_store.forget();
}

bool ReportFile::changedElsewhere() const
{
    return m_reports->isOpen() && m_reports->changedElsewhere();
}

QString ReportFile::goneReason() const
{
    const QString shown = QDir::toNativeSeparators(m_path);
    quint64 device = 0;
    quint64 inode = 0;
    if (!identityOf(m_path, &device, &inode))
        return QStringLiteral("数据库文件 %1 已被删除或移走，不能保存到那里。").arg(shown);
    if (device != m_device || inode != m_inode)
        return QStringLiteral(
                   "数据库文件 %1 已被另一个文件替换，为了不写进别的文件，不能保存到那里。")
            .arg(shown);
    return {};
}

void ReportFile::checkNotGone() const
{
    if (const QString why = goneReason(); !why.isEmpty()) throw SourceGoneError(why);
}

bool ReportFile::saveCopy(const QString &target,
                          const std::function<bool(int permille)> &progress) const
{
    return CopyOpenDatabase(m_connection, target, progress);
}
