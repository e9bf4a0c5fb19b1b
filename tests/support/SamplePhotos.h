#pragma once

#include <QByteArray>
#include <QSize>

// A JPEG like a phone's photo of a wall: gradients, shapes, fine cracks and sensor noise, so
// that it compresses as a real one does (2560 x 1920 at quality 85 gives several hundred KB).
// The same seed gives the same bytes. Corners are marked in four colours (red top-left, green
// top-right, blue bottom-right, yellow bottom-left) for tests of turning.
QByteArray samplePhotoJpeg(QSize size, quint32 seed, int quality = 85);
