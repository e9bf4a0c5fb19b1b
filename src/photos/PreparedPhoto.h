#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSize>
#include <QString>

#include <optional>

class QImage;

// A photo made ready to be kept with a report: decoded, turned as the camera held it, at most
// MaxSide pixels on its long side as a JPEG, with a thumbnail, its caption and the date taken.
namespace photos {

constexpr int MaxSide = 2560;
constexpr int JpegQuality = 85;
constexpr int ThumbnailSide = 320;
constexpr qint64 MaxFileBytes = 100LL * 1024 * 1024;
constexpr qint64 MaxPixels = 200LL * 1000 * 1000;

struct PreparedPhoto
{
    QByteArray jpeg;                  // the image kept
    QByteArray thumbnail;             // JPEG, at most ThumbnailSide on its long side
    QSize size;                       // of the image kept
    QString caption;                  // the file name without its extension
    std::optional<QDateTime> takenAt; // from the camera's EXIF date, when it has one
    bool keptAsIs = false;            // the file's own bytes (a JPEG within the bounds, upright)
};

// Reads the image file at `path` and prepares it; safe on any thread. Throws AppError with the
// reason in Chinese, naming the file, for anything that is not such an image: a folder, an
// empty, vanished, damaged or unsupported file, more than MaxFileBytes or MaxPixels (refused
// before the pixels are allocated).
PreparedPhoto preparePhoto(const QString &path);
// The same for bytes already read; `name` is the file's name for the caption and messages.
PreparedPhoto preparePhotoData(const QByteArray &bytes, const QString &name);

// The EXIF date a photo was taken ("DateTimeOriginal", else "DateTime"), read by libexif.
std::optional<QDateTime> exifDateTaken(const QByteArray &bytes);

// A JPEG of `image` (its transparent parts on white) at the given quality.
QByteArray encodeJpeg(const QImage &image, int quality);

} // namespace photos
