/*
 * ReportFile ties one report database file to a uniquely named connection, a Dataset of its
 * reports, a ReportStore for calculation rows, grading and photos, and a CalcuPlaces built on the
 * same connection. Construction opens the file, records the device and inode the path named at
 * that moment, then selects every report. Writes (store, remove) first compare the path's current
 * device and inode with the recorded pair and throw SourceGoneError when the file was deleted or
 * replaced. close tears the parts down in the reverse of their dependencies, ending with removal
 * of the connection.
 */
#include "ReportFile.h"

#include "DatabaseFiles.h"
#include "Dataset.h"
#include "ReportDatabase.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>

#include <sys/stat.h>

namespace {

// The device and inode pair identifies the file itself rather than its name, so a different file
// moved onto the same path gives a different pair; on a failed stat (e.g. missing path) it returns
// false and leaves the outputs untouched.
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
    // The connection must exist before choose sets the dataset's selection; with no criteria every
    // report is selected.
    openFile();
    choose(std::nullopt);
}

ReportFile::~ReportFile()
{
    close();
}

std::function<bool()> ReportFile::stillSameFile() const
{
    // Path and identity are captured by value, so the closure reads nothing of this object and can
    // run on another thread.
    return [path = m_path, device = m_device, inode = m_inode] {
        quint64 d = 0;
        quint64 i = 0;
        return identityOf(path, &d, &i) && d == device && i == inode;
    };
}

void ReportFile::readRowIdsAhead()
{
    m_reports->readRowIdsAhead(m_path, stillSameFile());
}

void ReportFile::openFile()
{
    reportdb::open(m_path, m_connection);
    // Recorded right after opening, so every later check compares against the file the connection
    // actually opened.
    identityOf(m_path, &m_device, &m_inode);
    m_places = std::make_unique<CalcuPlaces>(m_reports->database(), m_path, stillSameFile());
    m_store.setPlaces(m_places.get());
}

void ReportFile::close()
{
    // The store's pointer is cleared before the CalcuPlaces it points to is destroyed, so it never
    // holds a dangling pointer.
    m_store.setPlaces(nullptr);
    m_places.reset();
    m_reports->close();
    m_store.forget();
    // The connection goes last, after the dataset and store that use it have let go.
    reportdb::close(m_connection);
}

void ReportFile::choose(const std::optional<reportquery::Criteria> &criteria)
{
    // Refused criteria throw before the dataset is touched, so the previous selection stays in
    // force.
    if (criteria) {
        if (const QString why = reportquery::refusal(*criteria); !why.isEmpty())
            throw AppError(why);
    }
    const reportquery::Statement statement =
        criteria ? reportquery::statementFor(*criteria) : reportquery::everyReport();
    // Old parameters are cleared first so none from the previous statement is left bound to the
    // new one.
    m_reports->clearParameters();
    for (auto it = statement.parameters.cbegin(); it != statement.parameters.cend(); ++it)
        m_reports->setParameter(it.key(), it.value());
    m_reports->setSelection(statement.rows);
}

calcudata::CalcuRows ReportFile::loadCalcuRows()
{
    return m_store.load(*m_reports);
}

void ReportFile::store(const calcudata::CalcuRows &rows, const ReportAlong &along)
{
    // Checked before any write so that a file deleted or replaced since opening is not written
    // into.
    checkNotGone();
    m_store.store(*m_reports, rows, along.grading, along.photos);
}

reportphotos::Photos ReportFile::loadPhotos()
{
    return m_store.loadPhotos(*m_reports);
}

QByteArray ReportFile::photoThumbnail(qint64 photoId) const
{
    return reportphotos::thumbnail(m_reports->database(), photoId);
}

QByteArray ReportFile::photoImage(qint64 photoId) const
{
    return reportphotos::image(m_reports->database(), photoId);
}

// Returns a description of the earliest other report filed under the same FileNo: its client, else
// its address, else its ID; empty when the number is unique or empty.
QString ReportFile::numberSharedWith() const
{
    const QString fileNo = m_reports->text(QStringLiteral("FileNo"));
    if (fileNo.isEmpty()) return {}; // nothing is filed under no number
    // Its table is under this number already: nothing of another report's changes.
    if (m_store.isCurrent(*m_reports) && m_store.loaded().isKnown() &&
        m_store.loaded().fileNo == fileNo)
        return {};
    // The current row is excluded by rowid, so a report never matches itself.
    QSqlQuery q = sql::exec(
        m_reports->database(),
        QStringLiteral("select Client, Address, ID from ProjectTab where "
                       "FileNo = :n and rowid <> :rid order by rowid limit 1"),
        {{QStringLiteral("n"), fileNo}, {QStringLiteral("rid"), m_reports->currentRowId()}},
        QStringLiteral("检查报告编号"));
    if (!q.next()) return {};
    if (const QString client = q.value(0).toString(); !client.isEmpty())
        return QStringLiteral("委托人 %1").arg(client);
    if (const QString address = q.value(1).toString(); !address.isEmpty())
        return QStringLiteral("房屋地址 %1").arg(address);
    return QStringLiteral("ID %1").arg(q.value(2).toString());
}

void ReportFile::remove()
{
    checkNotGone();
    // The callback deletes the grading entry and photos under the row being removed; both expect
    // to run inside the caller's transaction.
    m_reports->remove([this] {
        reportgrading::remove(m_reports->database(), m_reports->postingRowId());
        reportphotos::remove(m_reports->database(), m_reports->postingRowId());
    });
    // The store's cached load belongs to the deleted report and must not be compared against the
    // next one.
    m_store.forget();
}

bool ReportFile::changedElsewhere() const
{
    return m_reports->isOpen() && m_reports->changedElsewhere();
}

void ReportFile::tellEditing(bool editing)
{
    // Only the start of editing matters; ending it does nothing here.
    if (editing) reportdb::prepareWrites(m_connection);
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
