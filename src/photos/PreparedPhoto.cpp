/*
 * Turns the bytes of an image file into a PreparedPhoto. preparePhoto checks the path and reads at
 * most MaxFileBytes, then passes the bytes to preparePhotoData, which decodes them through
 * QImageReader with the camera's orientation applied. Pixel limits are checked twice: once on the
 * size the header declares, before decoding, and once on the decoded image. A decoder allocation
 * limit is set once per process before any reading. An upright JPEG that already fits within
 * MaxSide keeps its own bytes; any other image is scaled and re-encoded by encodeJpeg, and each
 * returned photo gets a thumbnail and the EXIF date from exifDateTaken.
 */
#include "PreparedPhoto.h"

#include "AppError.h"
#include "FileReason.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <libexif/exif-data.h>

#include <memory>
#include <mutex>

namespace photos {

namespace {

// Puts a file name in Chinese quotation marks for the error messages below.
QString quoted(const QString &name)
{
    return QStringLiteral("“%1”").arg(name);
}

// A decoder may allocate what a header asks for before any pixel is read: the limit lets the
// largest photo taken (MaxPixels at four bytes) through and refuses what a forged header asks
// beyond it.
void limitDecoderAllocation()
{
    static std::once_flag once;
    // call_once sets the limit the first time any thread prepares a photo, and later calls return
    // at once. With MaxPixels at 200,000,000 the limit is 800,000,000 bytes over 1,048,576,
    // truncated to 762, plus 64: 826 megabytes.
    std::call_once(once,
                   [] { QImageReader::setAllocationLimit(int(MaxPixels * 4 / (1 << 20)) + 64); });
}

QImage scaledWithin(const QImage &image, int side)
{
    // Returns the image itself when its long side is already within side; otherwise it scales so
    // the long side equals side, for example 4000×3000 within 2560 gives 2560×1920.
    if (qMax(image.width(), image.height()) <= side) return image;
    return image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Qt's JPEG reader hands back what it could decode of a file cut short, the rest grey: a photo
// whose last image ends before its end-of-image marker was not copied whole.
bool jpegCutShort(const QByteArray &bytes)
{
    // lastIndexOf gives -1 for an absent marker. Bytes with no scan marker give false, and a last
    // scan with no end marker after it gives true, because -1 is below any position.
    const qsizetype lastScan = bytes.lastIndexOf(QByteArrayView("\xFF\xDA", 2));
    const qsizetype lastEnd = bytes.lastIndexOf(QByteArrayView("\xFF\xD9", 2));
    return lastEnd < lastScan;
}

QString pixelsText(qint64 pixels)
{
    // Counts whole units of ten thousand pixels, truncated: 250,000,000 pixels reads as 25000万.
    return QStringLiteral("%1万").arg(pixels / 10000);
}

} // namespace

QByteArray encodeJpeg(const QImage &image, int quality)
{
    // An image without an alpha channel is encoded as it is.
    QImage opaque = image;
    if (image.hasAlphaChannel()) {
        // JPEG has no transparency: what is transparent shows as paper does.
        opaque = QImage(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        // The painter lives only inside this block, so painting has finished before the writer
        // reads opaque.
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    // A failed write throws instead of returning partial bytes, and the message carries the
    // writer's own reason.
    if (!writer.write(opaque))
        throw AppError(QStringLiteral("不能把图片保存为JPEG：%1").arg(writer.errorString()));
    return bytes;
}

std::optional<QDateTime> exifDateTaken(const QByteArray &bytes)
{
    // The unique_ptr hands the ExifData to exif_data_unref on every return. A null result from
    // libexif yields no date.
    const std::unique_ptr<ExifData, void (*)(ExifData *)> data(
        exif_data_new_from_data(reinterpret_cast<const unsigned char *>(bytes.constData()),
                                static_cast<unsigned int>(bytes.size())),
        exif_data_unref);
    if (!data) return std::nullopt;
    const struct
    {
        ExifIfd ifd;
        ExifTag tag;
    } places[] = {{EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL}, {EXIF_IFD_0, EXIF_TAG_DATE_TIME}};
    // DateTimeOriginal in the EXIF IFD is tried before DateTime in IFD0. An entry that is missing,
    // or whose text does not parse as "yyyy:MM:dd HH:mm:ss", falls through to the next place.
    for (const auto &place : places) {
        ExifEntry *entry = exif_content_get_entry(data->ifd[place.ifd], place.tag);
        if (!entry) continue;
        char text[64] = {};
        exif_entry_get_value(entry, text, sizeof text);
        const QDateTime taken = QDateTime::fromString(QString::fromLatin1(text).trimmed(),
                                                      QStringLiteral("yyyy:MM:dd HH:mm:ss"));
        if (taken.isValid()) return taken;
    }
    return std::nullopt;
}

PreparedPhoto preparePhotoData(const QByteArray &bytes, const QString &name)
{
    // This runs first, so the allocation limit is in place before the reader touches the header.
    limitDecoderAllocation();
    if (bytes.isEmpty())
        throw AppError(QStringLiteral("文件%1是空的，不是图片。").arg(quoted(name)));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true); // as the camera was held
    if (!reader.canRead())
        throw AppError(QStringLiteral("文件%1不是能读取的图片（已损坏，或是不支持的格式）。")
                           .arg(quoted(name)));
    const QSize declared = reader.size();
    // The product is taken in qint64 because, for example, 50000×50000 overflows int. An invalid
    // declared size skips this check and is caught after decoding.
    if (declared.isValid() && qint64(declared.width()) * declared.height() > MaxPixels)
        throw AppError(
            QStringLiteral("图片%1有%2像素，超过了2亿像素的上限，没有添加。")
                .arg(quoted(name), pixelsText(qint64(declared.width()) * declared.height())));
    const QByteArray format = reader.format();
    const QImageIOHandler::Transformations turned = reader.transformation();
    const QImage image = reader.read();
    // A JPEG that decodes but ends early counts as damaged. The message uses the reader's error
    // when nothing decoded, and otherwise says the file is incomplete.
    if (image.isNull() || (format == "jpeg" && jpegCutShort(bytes)))
        throw AppError(QStringLiteral("图片%1已损坏，不能读取（%2）。")
                           .arg(quoted(name), image.isNull() ? reader.errorString()
                                                             : QStringLiteral("文件不完整")));
    // Catches images whose header gave no valid size, and headers that understated it.
    if (qint64(image.width()) * image.height() > MaxPixels)
        throw AppError(QStringLiteral("图片%1超过了2亿像素的上限，没有添加。").arg(quoted(name)));

    PreparedPhoto photo;
    photo.caption = QFileInfo(name).completeBaseName();
    photo.takenAt = exifDateTaken(bytes);
    // For example, an upright 2000×1500 JPEG keeps its file bytes. A 3000×2000 JPEG, or any PNG,
    // is scaled if needed and re-encoded at JpegQuality.
    photo.keptAsIs = format == "jpeg" && turned == QImageIOHandler::TransformationNone &&
                     qMax(image.width(), image.height()) <= MaxSide;
    const QImage kept = photo.keptAsIs ? image : scaledWithin(image, MaxSide);
    photo.jpeg = photo.keptAsIs ? bytes : encodeJpeg(kept, JpegQuality);
    photo.size = kept.size();
    // The thumbnail is made from the kept image, not the original, at quality 80.
    photo.thumbnail = encodeJpeg(scaledWithin(kept, ThumbnailSide), 80);
    return photo;
}

PreparedPhoto preparePhoto(const QString &path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    // A folder is named as such before the existence check, and the size is judged from the file
    // info before the file is opened.
    if (info.isDir()) throw AppError(QStringLiteral("%1是文件夹，不是图片。").arg(quoted(name)));
    if (!info.exists())
        throw AppError(QStringLiteral("找不到文件%1（已被移动或删除）。").arg(quoted(name)));
    if (info.size() > MaxFileBytes)
        throw AppError(
            QStringLiteral("文件%1超过100 MB，不能作为现场照片添加。").arg(quoted(name)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(
            QStringLiteral("不能读取文件%1：%2").arg(quoted(name), filereason::ofFile(file)));
    // Read no more than the limit, whatever the file has grown to since it was looked at.
    const QByteArray bytes = file.read(MaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw AppError(
            QStringLiteral("不能读取文件%1：%2").arg(quoted(name), filereason::ofFile(file)));
    // Reading one byte past the limit is what lets this catch a file that grew beyond MaxFileBytes
    // after its size was checked.
    if (bytes.size() > MaxFileBytes)
        throw AppError(
            QStringLiteral("文件%1超过100 MB，不能作为现场照片添加。").arg(quoted(name)));
    return preparePhotoData(bytes, name);
}

} // namespace photos
