/*
 * Sizes the widget to the image times the scale and paints only the exposed rectangle; setImage
 * and setScale drop the cached smooth copy so that the next paint below 1:1 rebuilds it at the
 * widget's current size.
 */
#include "ZoomedPhoto.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

ZoomedPhoto::ZoomedPhoto(QWidget *parent) : QWidget(parent)
{
    // Every paint fills the whole exposed rectangle with the window colour first, so Qt need not
    // clear the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setObjectName(QStringLiteral("imgPhoto"));
    setAccessibleName(QStringLiteral("照片"));
}

void ZoomedPhoto::setImage(const QImage &image)
{
    m_image = image;
    // setScale keeps the cache when the scale is unchanged, so the old image's copy is dropped
    // here.
    m_scaled = QImage();
    setScale(m_scale);
    update();
}

void ZoomedPhoto::setScale(double scale)
{
    if (scale != m_scale) m_scaled = QImage();
    m_scale = scale;
    // A 4000×3000 image at 0.25 shows as 1000×750; qMax keeps each side at least one pixel.
    const QSize shown(qMax(1, int(std::lround(m_image.width() * scale))),
                      qMax(1, int(std::lround(m_image.height() * scale))));
    resize(m_image.isNull() ? QSize(1, 1) : shown);
    update();
}

void ZoomedPhoto::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect exposed = event->rect();
    painter.fillRect(exposed, palette().window());
    if (m_image.isNull()) return;
    if (m_scale < 1) {
        if (m_scaled.size() != size())
            m_scaled = m_image.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        painter.drawImage(exposed.topLeft(), m_scaled, exposed);
        return;
    }
    // Larger than 1:1: the painter scales only the exposed part.
    painter.setClipRect(exposed);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.scale(double(width()) / m_image.width(), double(height()) / m_image.height());
    painter.drawImage(0, 0, m_image);
}
