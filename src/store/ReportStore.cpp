#include "ReportStore.h"

#include "AppError.h"
#include "CalcuPlaces.h"
#include "Dataset.h"
#include "Schema.h"
#include "Sql.h"

#include <QCryptographicHash>
#include <QSqlQuery>

namespace reportstore {

using namespace calcudata;

namespace {

QString bindable(const QString &text)
{
    return text.isNull() ? QString(QLatin1String("")) : text;
}

// CalcuData columns of the grid columns 0..6, in order.
const QStringList &gridColumnNames()
{
    static const QStringList names = schema::calcuDataColumns().mid(1);
    return names;
}

const QString &selectRows()
{
    static const QString text =
        QStringLiteral("select %1 from CalcuData where FileNo = :MainFileNo "
                       "order by rowid")
            .arg(gridColumnNames().join(QLatin1Char(',')));
    return text;
}

// The rows of a range of row ids under the number: read where CalcuPlaces says they lie.
const QString &selectPlacedRows()
{
    static const QString text =
        QStringLiteral("select %1 from CalcuData where rowid between :first and :last and "
                       "FileNo = :MainFileNo order by rowid")
            .arg(gridColumnNames().join(QLatin1Char(',')));
    return text;
}

// On a server a report's rows are its own, found by its row id.
const QString &selectReportRows()
{
    static const QString text =
        QStringLiteral("select %1 from CalcuData where report_id = :MainFileNo order by rowid")
            .arg(gridColumnNames().join(QLatin1Char(',')));
    return text;
}

bool onServer(const QSqlDatabase &db)
{
    return db.driverName() == QLatin1String("QPSQL");
}

// Rows with nothing in them but their numbers.
bool isBlank(const CalcuRows &rows)
{
    for (const CalcuRow &row : rows) {
        for (int c = ColBldgConstitute; c < CalcuColumnCount; ++c) {
            if (!row[c].isEmpty()) return false;
        }
    }
    return true;
}

// One row's stored values into the running digest (nulls told apart from empty texts).
void addToDigest(QCryptographicHash &hash, const QSqlQuery &query)
{
    for (int c = 0; c < CalcuColumnCount; ++c) {
        const QVariant v = query.value(c);
        if (v.isNull()) {
            hash.addData(QByteArrayView("N", 1));
        } else {
            const QByteArray bytes = v.toString().toUtf8();
            hash.addData(QByteArray::number(bytes.size()) + ':');
            hash.addData(bytes);
        }
    }
    hash.addData(QByteArrayView(";", 1));
}

// The rows under the number read by `s` (a prepared selectRows()), with their digest; the
// rows themselves only when `rows` is given. The statement is finished afterwards: a kept one
// must not hold the file against other windows' writes.
void readInto(sql::Statement &s, const QVariantMap &params, QCryptographicHash &hash,
              CalcuRows *rows)
{
    QSqlQuery &q = s.run(params);
    const struct Finish
    {
        QSqlQuery &q;
        ~Finish() { sql::finish(q); }
    } finish{q};
    while (q.next()) {
        addToDigest(hash, q);
        if (!rows) continue;
        CalcuRow row;
        // PartNumber is not read: the rows are numbered afresh.
        for (int c = ColBldgConstitute; c < CalcuColumnCount; ++c)
            row[c] = q.value(c).toString();
        rows->append(row);
    }
    s.checkRead();
}

QByteArray readRows(sql::Statement &s, const QVariant &key, CalcuRows *rows)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    readInto(s, {{QStringLiteral("MainFileNo"), key}}, hash, rows);
    return hash.result();
}

// The digest of `rows` as they read back once stored: what storedDigest() then gives.
QByteArray digestAsStored(const CalcuRows &rows)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const CalcuRow &row : rows) {
        for (int c = 0; c < CalcuColumnCount; ++c) {
            const QByteArray bytes = bindable(row[c]).toUtf8();
            hash.addData(QByteArray::number(bytes.size()) + ':');
            hash.addData(bytes);
        }
        hash.addData(QByteArrayView(";", 1));
    }
    return hash.result();
}

// Through the kept statement when there is one (a server prepares each statement in a round
// trip of its own), otherwise through one prepared for this read.
QByteArray storedDigest(const QSqlDatabase &db, const QString &fileNo,
                        sql::Statement *kept = nullptr)
{
    if (kept) return readRows(*kept, bindable(fileNo), nullptr);
    sql::Statement s(db, selectRows(), QStringLiteral("读取计算表"));
    return readRows(s, bindable(fileNo), nullptr);
}

void checkNumber(const QString &fileNo, const QString &doing)
{
    const int chars = sql::textLength(fileNo);
    if (chars > CalcuTextLimit)
        throw AppError(QStringLiteral("报告编号“%1”有%2个字符，超过%3个字符（FileNo），%4。")
                           .arg(fileNo)
                           .arg(chars)
                           .arg(CalcuTextLimit)
                           .arg(doing));
}

void checkLengths(const QString &fileNo, const CalcuRows &rows)
{
    checkNumber(fileNo, QStringLiteral("计算表不能保存"));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        for (int c = 0; c < CalcuColumnCount; ++c) {
            const QString &text = rows.at(i)[c];
            if (sql::textLength(text) > CalcuTextLimit)
                throw AppError(
                    QStringLiteral("计算表第%1行“%2”一栏（%3）的内容“%4”超过%5个字符，不能保存。")
                        .arg(i + 1)
                        .arg(calcuHeadings().at(c), gridColumnNames().at(c), text)
                        .arg(CalcuTextLimit));
        }
    }
}

// Rows that are exactly what was loaded under this number.
bool staysAsStored(const QString &fileNo, const CalcuRows &rows, const CalcuSnapshot &loaded)
{
    return loaded.isKnown() && loaded.fileNo == fileNo && digestAsStored(rows) == loaded.digest;
}

void checkSnapshot(const QSqlDatabase &db, const CalcuSnapshot &loaded,
                   sql::Statement *kept = nullptr)
{
    if (!loaded.isKnown()) return;
    const QByteArray now = loaded.reportId >= 0 ? readRows(*kept, loaded.reportId, nullptr)
                                                : storedDigest(db, loaded.fileNo, kept);
    if (now != loaded.digest)
        throw ConflictError(
            ConflictError::Kind::Changed,
            QStringLiteral(
                "这份报告的计算表在显示之后已被另一个窗口或程序修改，为了不覆盖别人保存的内容，"
                "本次修改没有保存。您的修改仍留在窗口中；请重新载入，查看数据库中现在的内容。"));
}

// On a server, two stores may check the same rows at once (a file takes one writer at a time):
// the second waits here until the first is committed, then checks what it stored.
void lockRowsOnServer(const QSqlDatabase &db)
{
    if (db.driverName() == QLatin1String("QPSQL"))
        sql::execUnprepared(db, QStringLiteral("lock table CalcuData in share row exclusive mode"),
                            QStringLiteral("保存计算表"));
}

void deleteRows(const QSqlDatabase &db, const QString &fileNo)
{
    sql::exec(db, QStringLiteral("delete from CalcuData where FileNo = :FileNo"),
              {{QStringLiteral("FileNo"), bindable(fileNo)}}, QStringLiteral("保存计算表"));
}

// The rows under the number, and on a server (reportId given) as the report's own.
void insertRows(const QSqlDatabase &db, const QString &fileNo, const CalcuRows &rows,
                qint64 reportId = -1)
{
    const bool own = reportId >= 0;
    sql::Statement insert(
        db,
        QStringLiteral("Insert into CalcuData(PartNumber,BldgConstitute,ComponentName, "
                       "ComponentStructure, ComponentTotal, DangerComponentNumber, "
                       "correspondingFileItem, FileNo%1)\n"
                       " values(:PartNumber,:BldgConstitute,:ComponentName, "
                       ":ComponentStructure, :ComponentTotal, :DangerComponentNumber, "
                       ":correspondingFileItem, :FileNo%2)")
            .arg(own ? QStringLiteral(", report_id") : QString(),
                 own ? QStringLiteral(", :ReportId") : QString()),
        QStringLiteral("保存计算表"));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QVariantMap params{{QStringLiteral("FileNo"), bindable(fileNo)}};
        if (own) params.insert(QStringLiteral("ReportId"), reportId);
        for (int c = 0; c < CalcuColumnCount; ++c)
            params.insert(gridColumnNames().at(c), bindable(rows.at(i)[c]));
        insert.setDoing(QStringLiteral("保存计算表第%1行").arg(i + 1));
        insert.run(params);
    }
}

} // namespace

namespace {

CalcuRows loadedRows(CalcuRows rows, const QByteArray &digest, const QString &fileNo,
                     CalcuSnapshot *snapshot, qint64 reportId)
{
    if (snapshot) *snapshot = {fileNo, digest, reportId, isBlank(rows)};
    if (rows.isEmpty()) rows.append(CalcuRow{});
    renumberCalcuRows(rows);
    return rows;
}

CalcuRows loadRows(sql::Statement &s, const QString &fileNo, CalcuSnapshot *snapshot,
                   qint64 reportId = -1)
{
    CalcuRows rows;
    const QByteArray digest =
        readRows(s, reportId >= 0 ? QVariant(reportId) : QVariant(bindable(fileNo)), &rows);
    return loadedRows(std::move(rows), digest, fileNo, snapshot, reportId);
}

} // namespace

CalcuRows LoadCalcuRows(const QSqlDatabase &db, const QString &fileNo, CalcuSnapshot *snapshot)
{
    sql::Statement s(db, selectRows(), QStringLiteral("读取计算表"));
    return loadRows(s, fileNo, snapshot);
}

void SaveCalcuRows(const QSqlDatabase &db, const QString &fileNo, const CalcuRows &rows)
{
    checkLengths(fileNo, rows);
    sql::Savepoint savepoint(db, QStringLiteral("SaveCalcuRows"));
    deleteRows(db, fileNo);
    insertRows(db, fileNo, rows);
    savepoint.release();
}

CalcuSnapshot SaveCalcuRows(const QSqlDatabase &db, const QString &fileNo, const CalcuRows &rows,
                            const CalcuSnapshot &loaded)
{
    return SaveCalcuRows(db, fileNo, rows, loaded, nullptr);
}

CalcuSnapshot SaveCalcuRows(const QSqlDatabase &db, const QString &fileNo, const CalcuRows &rows,
                            const CalcuSnapshot &loaded, sql::Statement *select)
{
    checkLengths(fileNo, rows);
    // Rows that are stored exactly so already are left as they are: writing them again would
    // change nothing but their row ids (and, on a server, add an entry per row to the audit).
    // They are only checked, without a lock: writing nothing, this store cannot overwrite a
    // store of them running meanwhile.
    if (staysAsStored(fileNo, rows, loaded)) {
        checkSnapshot(db, loaded, select);
        return loaded;
    }
    // Rows filed under no number would be every numberless report's (a new report's blank
    // table would replace another's): a report without a number keeps none, and a table typed
    // for it waits in the window until it has one.
    if (fileNo.isEmpty()) {
        const bool clearsShared = loaded.isKnown() && loaded.fileNo.isEmpty() && !loaded.blank;
        if (!isBlank(rows) || clearsShared)
            throw AppError(QStringLiteral(
                "这份报告还没有报告编号。计算表按报告编号保存，没有编号就不能保存计算表；"
                "请先填写报告编号，再保存。您的修改仍留在窗口中。"));
        sql::Savepoint savepoint(db, QStringLiteral("SaveCalcuRows"));
        checkSnapshot(db, loaded, select);
        // The number was cleared: the rows leave it with the report.
        if (loaded.isKnown() && !loaded.fileNo.isEmpty()) deleteRows(db, loaded.fileNo);
        savepoint.release();
        return {};
    }
    sql::Savepoint savepoint(db, QStringLiteral("SaveCalcuRows"));
    lockRowsOnServer(db);
    checkSnapshot(db, loaded, select);
    // A changed report number takes the rows along: nothing stays under the old number.
    if (loaded.isKnown() && loaded.fileNo != fileNo) deleteRows(db, loaded.fileNo);
    deleteRows(db, fileNo);
    insertRows(db, fileNo, rows);
    CalcuSnapshot stored{fileNo, storedDigest(db, fileNo, select), -1, isBlank(rows)};
    savepoint.release();
    return stored;
}

namespace {

// A server's store of a report's own rows, inside the transaction that writes the report's row
// (written first, so the row is locked, its version raised and its audit entry made with the
// rows as they were).
CalcuSnapshot saveReportRows(const QSqlDatabase &db, qint64 reportId, const QString &fileNo,
                             const CalcuRows &rows, const CalcuSnapshot &loaded,
                             sql::Statement &select)
{
    checkSnapshot(db, loaded, &select);
    sql::exec(db, QStringLiteral("delete from CalcuData where report_id = :id"),
              {{QStringLiteral("id"), reportId}}, QStringLiteral("保存计算表"));
    insertRows(db, fileNo, rows, reportId);
    return {fileNo, readRows(select, reportId, nullptr), reportId, isBlank(rows)};
}

} // namespace

void RenameCalcuRows(const QSqlDatabase &db, const QString &from, const QString &to,
                     CalcuSnapshot *snapshot)
{
    checkNumber(to, QStringLiteral("计算表不能改到这个编号下"));
    const bool tracked = snapshot && snapshot->isKnown() && snapshot->fileNo == from;
    sql::Savepoint savepoint(db, QStringLiteral("RenameCalcuRows"));
    lockRowsOnServer(db);
    if (tracked) checkSnapshot(db, *snapshot);
    sql::exec(db, QStringLiteral("update CalcuData set FileNo = :Str where FileNo = :Str1"),
              {{QStringLiteral("Str"), bindable(to)}, {QStringLiteral("Str1"), bindable(from)}},
              QStringLiteral("修改计算表的报告编号"));
    const QByteArray digest = tracked ? storedDigest(db, to) : QByteArray();
    savepoint.release();
    if (tracked) *snapshot = {to, digest, -1, snapshot->blank};
}

bool ReportStore::isCurrent(const Dataset &reports) const
{
    return m_rowId >= 0 && reports.currentRowId() == m_rowId && reports.loadSerial() == m_serial;
}

ReadAlong AlongReader::read(const QSqlDatabase &db, qint64 reportId)
{
    if (!m_select) m_select.emplace(db, selectReportRows(), QStringLiteral("读取计算表"));
    ReadAlong along;
    along.grading = m_grading.load(db, reportId);
    along.rows = loadRows(*m_select, QString(), &along.snapshot, qMax<qint64>(reportId, 0));
    return along;
}

CalcuRows ReportStore::load(Dataset &reports)
{
    return load(reports, std::nullopt);
}

CalcuRows ReportStore::load(Dataset &reports, std::optional<ReadAlong> readAhead)
{
    m_rowId = reports.currentRowId();
    m_serial = reports.loadSerial();
    m_loaded = CalcuSnapshot();
    m_photos.reset();
    const QString fileNo = reports.text(QStringLiteral("FileNo"));
    if (readAhead && m_rowId >= 0) {
        m_grading = std::move(readAhead->grading);
        m_loaded = std::move(readAhead->snapshot);
        m_loaded.fileNo = fileNo;
        return std::move(readAhead->rows);
    }
    m_grading = m_gradingReader.load(reports.database(), m_rowId);
    const bool own = onServer(reports.database());
    if (m_places && !own) {
        if (std::optional<CalcuRows> rows = loadPlaced(reports, fileNo)) return *std::move(rows);
    }
    return loadRows(select(reports), fileNo, m_rowId < 0 ? nullptr : &m_loaded,
                    own ? qMax<qint64>(m_rowId, 0) : -1);
}

std::optional<CalcuRows> ReportStore::loadPlaced(Dataset &reports, const QString &fileNo)
{
    // Places found stale (another program wrote the file) are built again at once: waited for
    // once more, outside the read, rather than the whole table read on the window's thread.
    for (int attempt = 0; attempt < 2; ++attempt) {
        m_places->waitWhileBuilding();
        const CalcuPlaces::Reading reading(reports.database());
        const std::optional<std::vector<CalcuPlaces::Range>> ranges = m_places->rangesOf(fileNo);
        if (!ranges) {
            if (m_places->isBuilding()) continue;
            return std::nullopt;
        }
        if (!m_placedSelect)
            m_placedSelect.emplace(reports.database(), selectPlacedRows(),
                                   QStringLiteral("读取计算表"));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        CalcuRows rows;
        for (const CalcuPlaces::Range &range : *ranges)
            readInto(*m_placedSelect,
                     {{QStringLiteral("first"), range.first},
                      {QStringLiteral("last"), range.last},
                      {QStringLiteral("MainFileNo"), bindable(fileNo)}},
                     hash, &rows);
        return loadedRows(std::move(rows), hash.result(), fileNo, m_rowId < 0 ? nullptr : &m_loaded,
                          -1);
    }
    return std::nullopt;
}

sql::Statement &ReportStore::select(const Dataset &reports) const
{
    if (!m_select)
        m_select.emplace(reports.database(),
                         onServer(reports.database()) ? selectReportRows() : selectRows(),
                         QStringLiteral("读取计算表"));
    return *m_select;
}

void ReportStore::store(Dataset &reports, const CalcuRows &rows)
{
    store(reports, rows, std::nullopt);
}

reportphotos::Photos ReportStore::loadPhotos(Dataset &reports)
{
    if (!isCurrent(reports)) return {}; // a new report has none stored
    if (!m_photos) m_photos = reportphotos::load(reports.database(), m_rowId);
    return *m_photos;
}

void ReportStore::store(Dataset &reports, const CalcuRows &rows,
                        const std::optional<reportgrading::Grading> &grading,
                        const std::optional<reportphotos::Photos> &photos)
{
    // Only what was loaded for this very row says where its rows are and what they held. A new
    // report has none; an existing one without it would be written blind.
    const bool current = isCurrent(reports);
    if (!current && reports.currentRowId() >= 0)
        throw AppError(
            QStringLiteral("报告的计算表没有和报告一起载入，为免覆盖数据库中的内容，没有保存。"
                           "请重新载入这份报告。"));
    const CalcuSnapshot loaded = current ? m_loaded : CalcuSnapshot();
    const bool grades = grading && (!current || *grading != m_grading);
    const auto storeGrading = [&] {
        if (grades)
            reportgrading::save(reports.database(), reports.postingRowId(), *grading,
                                current ? std::optional(m_grading) : std::nullopt);
    };
    // Photos are stored against the list that was read: a list given without one read would
    // replace others' photos unseen.
    if (photos && current && !m_photos && reports.currentRowId() >= 0)
        throw AppError(QStringLiteral("报告的现场照片没有和报告一起载入，为免覆盖数据库中的内容，"
                                      "没有保存。请重新载入这份报告。"));
    const reportphotos::Photos loadedPhotos =
        current && m_photos ? *m_photos : reportphotos::Photos();
    const bool pictures = photos && !reportphotos::sameDescriptions(*photos, loadedPhotos);
    std::optional<reportphotos::Photos> storedPhotos;
    const auto storeAlong = [&] {
        storeGrading();
        if (pictures)
            storedPhotos = reportphotos::save(reports.database(), reports.postingRowId(), *photos,
                                              loadedPhotos);
    };
    const QString fileNo = reports.text(QStringLiteral("FileNo"));
    CalcuSnapshot stored;
    if (onServer(reports.database()) && staysAsStored(fileNo, rows, loaded) && !grades &&
        !pictures) {
        // On a server, rows that stay as stored are checked first, which only reads; the
        // report's row then goes in by its own statement, two round trips fewer than in a
        // transaction. Read committed, the check would see no more inside one.
        checkLengths(fileNo, rows);
        checkSnapshot(reports.database(), loaded, &select(reports));
        reports.post();
        stored = loaded;
    } else if (onServer(reports.database())) {
        // The rows are the report's own: written with its row, which is written first even
        // when none of its columns changed.
        checkLengths(fileNo, rows);
        reports.post(
            [&] {
                stored = saveReportRows(reports.database(), reports.postingRowId(), fileNo, rows,
                                        loaded, select(reports));
                storeAlong();
            },
            Dataset::Write::Always);
    } else {
        reports.post([&] {
            stored = SaveCalcuRows(reports.database(), fileNo, rows, loaded, &select(reports));
            storeAlong();
        });
    }
    m_rowId = reports.currentRowId();
    m_serial = reports.loadSerial();
    m_loaded = stored;
    if (grades) m_grading = *grading;
    if (storedPhotos)
        m_photos = storedPhotos;
    else if (!current)
        m_photos.reset(); // another row: read when asked
}

void ReportStore::forget()
{
    m_rowId = -1;
    m_serial = 0;
    m_loaded = CalcuSnapshot();
    m_grading = {};
    m_photos.reset();
    forgetStatements();
}

void ReportStore::forgetStatements() const
{
    m_select.reset();
    m_placedSelect.reset();
    m_gradingReader.forget();
}

} // namespace reportstore
