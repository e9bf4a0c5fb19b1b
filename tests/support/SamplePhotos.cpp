/*
 * Builds a repeatable test JPEG. One generator, seeded from seed, feeds drawScene and then
 * addNoise, so the order of those calls and of every draw within them fixes the bytes. drawScene
 * paints a gradient, translucent ellipses, crack-like paths and four corner squares. addNoise
 * shifts each pixel outside those squares, and the image is then encoded into memory at the given
 * quality.
 */
#include "SamplePhotos.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>

namespace {

void drawScene(QImage &image, QRandomGenerator &random)
{
    QPainter p(&image);
    QLinearGradient sky(0, 0, image.width(), image.height());
    sky.setColorAt(0, QColor(200, 190, 170));
    sky.setColorAt(1, QColor(120, 110, 100));
    p.fillRect(image.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    // There are 60 ellipses at alpha 120, and each radius is 10 plus up to a sixth of that side.
    for (int i = 0; i < 60; ++i) {
        const QColor c(random.bounded(256), random.bounded(256), random.bounded(256), 120);
        p.setBrush(c);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPoint(random.bounded(image.width()), random.bounded(image.height())),
                      10 + random.bounded(image.width() / 6),
                      10 + random.bounded(image.height() / 6));
    }
    p.setPen(QPen(QColor(40, 35, 30), 2));
    // There are 30 cracks of 40 segments each, stepping 5 to 24 pixels down and -15 to 15
    // sideways, since bounded excludes its upper end. Segments may leave the image, where QPainter
    // clips them.
    for (int i = 0; i < 30; ++i) {
        QPoint at(random.bounded(image.width()), random.bounded(image.height()));
        for (int k = 0; k < 40; ++k) {
            const QPoint next = at + QPoint(random.bounded(-15, 16), random.bounded(5, 25));
            p.drawLine(at, next);
            at = next;
        }
    }
    // The mark side is a twentieth of the width, at least 4: 2560 wide gives 128, and 60 wide
    // gives 4. addNoise computes the same value to skip the marks, so the two must stay equal.
    const int m = qMax(4, image.width() / 20);
    p.fillRect(0, 0, m, m, Qt::red);
    p.fillRect(image.width() - m, 0, m, m, Qt::green);
    p.fillRect(image.width() - m, image.height() - m, m, m, Qt::blue);
    p.fillRect(0, image.height() - m, m, m, Qt::yellow);
}

// Sensor noise, a few levels either way on every channel (none on the corner marks).
void addNoise(QImage &image, QRandomGenerator &random)
{
    const int m = qMax(4, image.width() / 20);
    for (int y = 0; y < image.height(); ++y) {
        // Format_RGB32 makes each scanline an array of QRgb.
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const bool markRow = y < m || y >= image.height() - m;
        for (int x = 0; x < image.width(); ++x) {
            if (markRow && (x < m || x >= image.width() - m)) continue;
            // One draw serves the whole pixel. Bits 0-3, 8-11 and 16-19 each give a channel an
            // offset of -8 to +7, clamped to 0..255; a nibble of 3 gives -5.
            const quint32 r = random.generate();
            const auto jitter = [&](int v, int shift) {
                return qBound(0, v + int((r >> shift) & 15) - 8, 255);
            };
            const QRgb c = line[x];
            line[x] = qRgb(jitter(qRed(c), 0), jitter(qGreen(c), 8), jitter(qBlue(c), 16));
        }
    }
}

} // namespace

QByteArray samplePhotoJpeg(QSize size, quint32 seed, int quality)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    drawScene(image, random);
    addNoise(image, random);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}
