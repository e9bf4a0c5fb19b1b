#pragma once

#include <QHash>
#include <QPixmap>
#include <QProxyStyle>

// Fusion strokes every line edit's rounded frame afresh, antialiased, whenever the edit repaints:
// on a move to another report that was a quarter of the window's work. This style draws each
// line edit panel once per look (size, state, palette, hints) on an unscaled screen into a pixmap
// and copies it after that. Everything else, and every style but Fusion, is drawn as the base style
// draws it.
class FrameCacheStyle : public QProxyStyle
{
    Q_OBJECT

public:
    // Takes ownership of base.
    explicit FrameCacheStyle(QStyle *base);

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;

    // Makes the application's style draw through a FrameCacheStyle (once).
    static void install();
    // Whether style draws item views as Qt's Fusion does: Fusion itself, or this over Fusion.
    static bool drawsAsFusion(const QStyle *style);

    // Everything the panel's pixels can depend on.
    struct PanelKey
    {
        QSize size;
        quint32 state = 0;
        int direction = 0;
        qint64 palette = 0;
        int lineWidth = 0;
        int midLineWidth = 0;
        quint32 features = 0;
        int shape = 0;
        quint32 hints = 0;
        const QMetaObject *widgetClass = nullptr;
        const QMetaObject *parentClass = nullptr;
        bool operator==(const PanelKey &o) const;
    };

private:
    bool m_fusion;
    mutable QHash<PanelKey, QPixmap> m_panels;
};

size_t qHash(const FrameCacheStyle::PanelKey &key, size_t seed = 0);
