#include "FrameCacheStyle.h"

#include <QApplication>
#include <QHashFunctions>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

#include <cmath>

namespace {

// Looks the window shows at once are few; a palette or size that keeps changing must not grow
// the store without bound.
constexpr int KeptPanels = 256;

// Where the painter draws device pixels with no more than a whole-pixel shift: a copied pixmap
// then lands pixel for pixel where the drawing would. (On a scaled screen Fusion places its
// frame by a half pixel that a pixmap of that ratio does not reproduce.)
bool wholePixelShift(const QPainter &painter)
{
    const QTransform t = painter.deviceTransform();
    return t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) &&
           t.dy() == std::floor(t.dy());
}

FrameCacheStyle::PanelKey keyOf(const QStyleOptionFrame &frame, const QPainter &painter,
                                const QWidget *widget)
{
    FrameCacheStyle::PanelKey key;
    key.size = frame.rect.size();
    key.state = quint32(frame.state);
    key.direction = int(frame.direction);
    key.palette = frame.palette.cacheKey();
    key.lineWidth = frame.lineWidth;
    key.midLineWidth = frame.midLineWidth;
    key.features = quint32(frame.features);
    key.shape = int(frame.frameShape);
    key.hints = quint32(painter.renderHints());
    if (widget) {
        key.widgetClass = widget->metaObject();
        if (const QWidget *parent = widget->parentWidget()) key.parentClass = parent->metaObject();
    }
    return key;
}

} // namespace

bool FrameCacheStyle::PanelKey::operator==(const PanelKey &o) const
{
    return size == o.size && state == o.state && direction == o.direction && palette == o.palette &&
           lineWidth == o.lineWidth && midLineWidth == o.midLineWidth && features == o.features &&
           shape == o.shape && hints == o.hints && widgetClass == o.widgetClass &&
           parentClass == o.parentClass;
}

size_t qHash(const FrameCacheStyle::PanelKey &key, size_t seed)
{
    return qHashMulti(seed, key.size.width(), key.size.height(), key.state, key.direction,
                      key.palette, key.lineWidth, key.midLineWidth, key.features, key.shape,
                      key.hints, key.widgetClass, key.parentClass);
}

FrameCacheStyle::FrameCacheStyle(QStyle *base)
    : QProxyStyle(base),
      m_fusion(base && base->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0)
{
}

void FrameCacheStyle::install()
{
    if (qobject_cast<FrameCacheStyle *>(QApplication::style())) return;
    // A fresh base of the kind the platform chose; the application deletes the one it had. A
    // style the factory cannot make again is left as it is.
    QStyle *base = QStyleFactory::create(QApplication::style()->name());
    if (base) QApplication::setStyle(new FrameCacheStyle(base));
}

bool FrameCacheStyle::drawsAsFusion(const QStyle *style)
{
    if (const auto *cached = qobject_cast<const FrameCacheStyle *>(style)) return cached->m_fusion;
    return style && qstrcmp(style->metaObject()->className(), "QFusionStyle") == 0;
}

void FrameCacheStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
                                    QPainter *painter, const QWidget *widget) const
{
    const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
    const QSize size = option ? option->rect.size() : QSize();
    if (element != PE_PanelLineEdit || !m_fusion || !frame || !painter || size.isEmpty() ||
        size.width() > 4096 || size.height() > 256 || painter->opacity() != 1.0 ||
        painter->compositionMode() != QPainter::CompositionMode_SourceOver ||
        !wholePixelShift(*painter)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const PanelKey key = keyOf(*frame, *painter, widget);
    auto kept = m_panels.constFind(key);
    if (kept == m_panels.constEnd()) {
        QPixmap panel(size);
        panel.fill(Qt::transparent);
        QPainter p(&panel);
        p.setRenderHints(painter->renderHints());
        QStyleOptionFrame atOrigin = *frame;
        atOrigin.rect = QRect(QPoint(0, 0), size);
        QProxyStyle::drawPrimitive(element, &atOrigin, &p, widget);
        p.end();
        if (m_panels.size() >= KeptPanels) m_panels.clear();
        kept = m_panels.insert(key, panel);
    }
    painter->drawPixmap(option->rect.topLeft(), *kept);
}
