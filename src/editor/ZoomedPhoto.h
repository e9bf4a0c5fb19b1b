#pragma once

#include <QImage>
#include <QWidget>

// The photo of the viewer at a scale: the widget takes the scaled image's size (a scroll area
// holds it) and paints only what is exposed, so a photo zoomed far in never becomes a bitmap of
// that size. Below 1:1 it paints a copy scaled smoothly once, as no scaled painting averages.
class ZoomedPhoto : public QWidget
{
    Q_OBJECT

public:
    explicit ZoomedPhoto(QWidget *parent = nullptr);

    // The photo as it is shown (already turned); a null image shows nothing.
    void setImage(const QImage &image);
    const QImage &image() const { return m_image; }
    // Resizes the widget to the image at `scale` (1 = one image pixel on one screen pixel).
    void setScale(double scale);
    double scale() const { return m_scale; }
    QSize shownSize() const { return size(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
    QImage m_scaled; // below 1:1, made on the first paint at that scale
    double m_scale = 1;
};
