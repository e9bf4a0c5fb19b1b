/*
 * Report photos are kept in a ReportPhoto table, one row per photo keyed by PhotoId and ordered by
 * Position within their report's row id. Listing reads only the descriptive columns; thumbnail and
 * image bytes are fetched one photo at a time by id. save compares what is stored with what was
 * shown, deletes photos the new list dropped, updates kept ones, inserts new ones (negative id)
 * with their bytes, and returns the list with new ids filled in and bytes cleared. A file gets the
 * table and its index on the first save that changes anything; the server is taken to have them.
 */
#include "ReportPhotos.h"

#include "AppError.h"
#include "Sql.h"

#include <QSet>
#include <QSqlQuery>
#include <QVariant>

namespace reportphotos {

// The bytes come last: a list reads a row's first columns without touching its blobs' pages.
const QString CreateTable = QStringLiteral(
    "Create Table ReportPhoto (PhotoId INTEGER PRIMARY KEY,ReportRow INTEGER NOT NULL,"
    "Position int NOT NULL,Caption TEXT,TakenAt TEXT,QuarterTurns int NOT NULL,Member TEXT,"
    "Width int,Height int,Thumbnail BLOB NOT NULL,Image BLOB NOT NULL)");
// Serves load's filter on ReportRow and its ordering by Position.
const QString CreateIndex = QStringLiteral(
    "Create Index IF NOT EXISTS ReportPhotoOfReport On ReportPhoto (ReportRow, Position)");

namespace {

bool onServer(const QSqlDatabase &db)
{
    return db.driverName() == QLatin1String("QPSQL");
}

const QString Reading = QStringLiteral("读取现场照片");
const QString Storing = QStringLiteral("保存现场照片");
const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Empty text is stored as NULL; load's toString turns NULL back into empty, so descriptions
// compare equal after a round trip.
QVariant orNull(const QString &text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// Keys match the named placeholders of both the update and the insert; quarter turns are masked to
// 0..3, e.g. 5 becomes 1.
QVariantMap valuesOf(const Photo &p, qint64 reportRow, int position)
{
    return {
        {QStringLiteral("r"), reportRow},
        {QStringLiteral("p"), position},
        {QStringLiteral("c"), orNull(p.caption)},
        {QStringLiteral("t"), p.takenAt ? QVariant(p.takenAt->toString(TimeFormat)) : QVariant()},
        {QStringLiteral("q"), p.quarterTurns & 3},
        {QStringLiteral("m"), orNull(p.member)},
        {QStringLiteral("w"), p.size.width()},
        {QStringLiteral("h"), p.size.height()}};
}

// The column name is spliced into the SQL text and is only ever one of the two fixed names below;
// a missing table or photo gives empty bytes.
QByteArray bytesOf(const QSqlDatabase &db, const QString &column, qint64 photoId)
{
    if (!hasTable(db)) return {};
    QSqlQuery q =
        sql::exec(db, QStringLiteral("select %1 from ReportPhoto where PhotoId = :id").arg(column),
                  {{QStringLiteral("id"), photoId}}, Reading);
    return q.next() ? q.value(0).toByteArray() : QByteArray();
}

} // namespace

// Bytes are left out, and quarter turns compare modulo 4, so 1 and 5 count as the same.
bool Photo::sameDescription(const Photo &o) const
{
    return id == o.id && caption == o.caption && takenAt == o.takenAt &&
           (quarterTurns & 3) == (o.quarterTurns & 3) && member == o.member && size == o.size;
}

// Order matters: the same photos in another order count as different.
bool sameDescriptions(const Photos &a, const Photos &b)
{
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!a.at(i).sameDescription(b.at(i))) return false;
    return true;
}

bool hasTable(const QSqlDatabase &db)
{
    if (onServer(db)) return true; // the year schema has it
    return sql::exec(db,
                     QStringLiteral("select 1 from sqlite_master where type = 'table' "
                                    "and name = 'ReportPhoto' collate nocase"),
                     {}, Reading)
        .next();
}

Photos load(const QSqlDatabase &db, qint64 reportRow)
{
    Photos photos;
    if (reportRow < 0 || !hasTable(db)) return photos;
    QSqlQuery q =
        sql::exec(db,
                  QStringLiteral("select PhotoId, Caption, TakenAt, QuarterTurns, Member, "
                                 "Width, Height from ReportPhoto where ReportRow = :r "
                                 "order by Position, PhotoId"),
                  {{QStringLiteral("r"), reportRow}}, Reading);
    while (q.next()) {
        Photo p;
        p.id = q.value(0).toLongLong();
        p.caption = q.value(1).toString();
        const QDateTime taken = QDateTime::fromString(q.value(2).toString(), TimeFormat);
        // A TakenAt that does not match the format leaves takenAt unset.
        if (taken.isValid()) p.takenAt = taken;
        p.quarterTurns = q.value(3).toInt() & 3;
        p.member = q.value(4).toString();
        p.size = QSize(q.value(5).toInt(), q.value(6).toInt());
        photos << p;
    }
    return photos;
}

QByteArray thumbnail(const QSqlDatabase &db, qint64 photoId)
{
    return bytesOf(db, QStringLiteral("Thumbnail"), photoId);
}

QByteArray image(const QSqlDatabase &db, qint64 photoId)
{
    return bytesOf(db, QStringLiteral("Image"), photoId);
}

Photos save(const QSqlDatabase &db, qint64 reportRow, const Photos &photos, const Photos &loaded)
{
    const bool table = hasTable(db);
    const Photos stored = table ? load(db, reportRow) : Photos();
    // With no table the stored list is empty, so only a shown list that was also empty passes.
    if (!sameDescriptions(stored, loaded))
        throw ConflictError(
            ConflictError::Kind::Changed,
            QStringLiteral("这份报告的现场照片在显示之后已被另一个窗口或程序修改，为了不覆盖别人"
                           "保存的内容，本次修改没有保存。您的修改仍留在窗口中；请重新载入，"
                           "查看数据库中现在的内容。"));
    // Unchanged descriptions return the shown list as it is, without writing or creating the
    // table.
    if (sameDescriptions(photos, loaded)) return loaded;
    if (!table) {
        sql::exec(db, CreateTable, {}, QStringLiteral("添加现场照片数据表"));
        sql::exec(db, CreateIndex, {}, QStringLiteral("添加现场照片数据表"));
    }
    // Photos with a negative id are new and never kept, so any stored photo not named by a kept id
    // is deleted.
    QSet<qint64> kept;
    for (const Photo &p : photos)
        if (p.id >= 0) kept.insert(p.id);
    for (const Photo &p : stored)
        if (!kept.contains(p.id))
            sql::exec(db, QStringLiteral("delete from ReportPhoto where PhotoId = :id"),
                      {{QStringLiteral("id"), p.id}}, Storing);
    Photos result;
    for (qsizetype i = 0; i < photos.size(); ++i) {
        Photo p = photos.at(i);
        // Position is the list index, so the saved order is 0, 1, 2 and so on whatever it was
        // before.
        QVariantMap values = valuesOf(p, reportRow, int(i));
        if (p.id >= 0) {
            values.insert(QStringLiteral("id"), p.id);
            // Matching on ReportRow too leaves a photo id belonging to another report untouched.
            sql::exec(db,
                      QStringLiteral("update ReportPhoto set Position = :p, Caption = :c, "
                                     "TakenAt = :t, QuarterTurns = :q, Member = :m, Width = :w, "
                                     "Height = :h where PhotoId = :id and ReportRow = :r"),
                      values, Storing);
        } else {
            // A new photo must carry both its image and its thumbnail, since both columns are NOT
            // NULL.
            if (p.image.isEmpty() || p.thumbnail.isEmpty())
                throw AppError(QStringLiteral("照片“%1”没有图像数据，不能保存。").arg(p.caption));
            values.insert(QStringLiteral("th"), p.thumbnail);
            values.insert(QStringLiteral("im"), p.image);
            QSqlQuery q = sql::exec(
                db,
                QStringLiteral("insert into ReportPhoto (ReportRow, Position, Caption, TakenAt, "
                               "QuarterTurns, Member, Width, Height, Thumbnail, Image) values "
                               "(:r, :p, :c, :t, :q, :m, :w, :h, :th, :im) returning PhotoId"),
                values, Storing);
            if (!q.next())
                throw AppError(QStringLiteral("%1失败：没有得到照片的编号。").arg(Storing));
            p.id = q.value(0).toLongLong();
        }
        // Bytes are dropped so the result holds descriptions only, the same shape load returns.
        p.image.clear();
        p.thumbnail.clear();
        result << p;
    }
    return result;
}

void remove(const QSqlDatabase &db, qint64 reportRow)
{
    if (onServer(db) || !hasTable(db)) return; // the server's photos go with their report's row
    sql::exec(db, QStringLiteral("delete from ReportPhoto where ReportRow = :r"),
              {{QStringLiteral("r"), reportRow}}, QStringLiteral("删除现场照片"));
}

} // namespace reportphotos
