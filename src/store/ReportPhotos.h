#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSize>
#include <QSqlDatabase>
#include <QString>

#include <optional>

// A report's site photos, kept beside its row in a table of their own, keyed by the report's row
// id. A report's list of photos is read without their bytes; a thumbnail or an image is read
// when it is shown or printed.
namespace reportphotos {

extern const QString CreateTable; // for a file
extern const QString CreateIndex;

// One photo as a list shows it. Its bytes never change once stored: a turn is kept beside them.
struct Photo
{
    qint64 id = -1; // its identity once stored; -1 for a photo being added
    QString caption;
    std::optional<QDateTime> takenAt;
    int quarterTurns = 0; // clockwise, 0 to 3, applied where it is shown and printed
    QString member;       // the dangerous member it shows (its key); empty when not linked
    QSize size;           // of the image as stored
    // Only for a photo being added: what is stored with it.
    QByteArray image;
    QByteArray thumbnail;

    // What a list shows and a store compares (not the bytes).
    bool sameDescription(const Photo &o) const;
};
using Photos = QList<Photo>;

bool sameDescriptions(const Photos &a, const Photos &b);

// Whether the database has the table (a file gets it with its first store of a photo).
bool hasTable(const QSqlDatabase &db);
// The report's photos in their order, without bytes. Throws AppError with the reason.
Photos load(const QSqlDatabase &db, qint64 reportRow);
// A stored photo's thumbnail or image; empty when it is no longer stored. Throws AppError.
QByteArray thumbnail(const QSqlDatabase &db, qint64 photoId);
QByteArray image(const QSqlDatabase &db, qint64 photoId);

// Inside the caller's transaction: checks that the report's stored photos are still `loaded`
// (ConflictError if not), then makes them `photos`, in that order: photos no longer listed are
// deleted, kept ones rewritten where their description changed, new ones stored with their
// bytes (the table made in a file that has none). Returns the photos as stored, every one with
// its id and without bytes.
Photos save(const QSqlDatabase &db, qint64 reportRow, const Photos &photos, const Photos &loaded);
// Inside the caller's transaction: the photos of a deleted report go with it.
void remove(const QSqlDatabase &db, qint64 reportRow);

} // namespace reportphotos
