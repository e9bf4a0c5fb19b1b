/*
 * Times adding phone photos to a report: 4000 × 3000 JPEGs are made once in the cache folder, then
 * the program's photo batch runs while a window asks to repaint every 5 ms, by turns with a plain
 * pipeline of the same decoding, scaling and encoding on a thread pool. measurePhotoBatch shows
 * the window and waits for it to be exposed, warms the page cache with one plain run it throws
 * away, then alternates batch and plain runs. It returns the medians of each, the longest paint
 * gap over all runs and the paints of the slowest batch; each run also prints its wall and CPU
 * time to stderr.
 */
#include "PhotoBench.h"

#include "Generate.h"
#include "PhotoBatch.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include <ctime>

namespace bench {

namespace {

// Light and shade across the frame, fine texture (brick joints, leaves) and sensor noise: a
// JPEG of it is about as large and as slow to decode as a phone's.
QImage phoneScene(int w, int h, unsigned seed)
{
    QImage image(w, h, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int noise = int(random.bounded(24));
            // Dark mortar lines: three rows in every 37, and vertical joints every 83 px shifted
            // 40 px per course. For example, at y = 40 (course 1), x = 43 gives (43 + 40) % 83 =
            // 0, so that pixel is a joint.
            const int joint = (y % 37 < 3 || (x + (y / 37) * 40) % 83 < 3) ? -60 : 0;
            const int shade = int(40 * std::sin(x / 300.0 + seed) + 30 * std::cos(y / 211.0));
            const auto channel = [&](int base) {
                // The sum can leave 0..255, e.g. base 250 + shade 70 + noise 20 = 340, which is
                // clamped to 255.
                return std::clamp(base + shade + joint + noise, 0, 255);
            };
            line[x] = qRgb(channel(150 + x * 50 / w), channel(120 + y * 40 / h), channel(100));
        }
    }
    return image;
}

void writePhoto(const QString &path, unsigned seed)
{
    // Writes under a .part name and renames it only after the write succeeds. phonePhotos only
    // checks that the final name exists, so a write cut short is never taken as a finished photo.
    const QString part = path + QStringLiteral(".part");
    QImageWriter writer(part, "jpeg");
    writer.setQuality(92);
    if (!writer.write(phoneScene(4000, 3000, seed)) || !QFile::rename(part, path)) {
        QFile::remove(part);
        throw std::runtime_error("cannot write the phone photos into the cache folder");
    }
}

// The window's thread as the photo page has it: a widget asked to paint every 5 ms; the
// longest time between two paints tells how long the window stood still.
class PaintedWindow : public QWidget
{
public:
    PaintedWindow()
    {
        resize(400, 300);
        m_timer.setInterval(5);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { update(); });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_paints = 0;
        m_timer.start();
    }
    void stop()
    {
        m_timer.stop();
        // The time since the last paint counts as a gap too, so a window still frozen when the
        // batch ends is not missed.
        m_longest = std::max(m_longest, m_clock.nsecsElapsed() - m_last);
    }
    double longestGapMs() const { return m_longest / 1e6; }
    int paints() const { return m_paints; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), QColor::fromHsv((m_paints * 7) % 360, 80, 220));
        // Paints before the first start() are not measured, because the clock is not valid yet.
        if (!m_clock.isValid()) return;
        const qint64 now = m_clock.nsecsElapsed();
        // m_last is reset to 0 by start(), so the first gap runs from start() to the first paint.
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
        ++m_paints;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    int m_paints = 0;
};

// The CPU time of every thread of the process, in ms: on a shared machine it tells the work
// apart from the waiting for a processor.
double cpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double batchMs(const QStringList &paths, PaintedWindow &window)
{
    photos::PhotoBatch batch;
    QList<photos::Outcome> outcomes;
    bool finished = false;
    QEventLoop loop;
    QObject::connect(&batch, &photos::PhotoBatch::finished, &loop,
                     [&](const QList<photos::Outcome> &all) {
                         outcomes = all;
                         finished = true;
                         loop.quit();
                     });
    QElapsedTimer clock;
    window.start();
    const double cpuBefore = cpuMs();
    clock.start();
    batch.start(paths);
    // If start() emits finished() before returning, the loop is never entered; exec() would
    // otherwise wait for a quit that already happened.
    if (!finished) loop.exec();
    const double ms = clock.nsecsElapsed() / 1e6;
    window.stop();
    std::fprintf(stderr, "    batch %.0f ms, %.0f ms of CPU\n", ms, cpuMs() - cpuBefore);
    // Every photo must come back with a photo; a refusal's text becomes the exception's message.
    if (outcomes.size() != paths.size())
        throw std::runtime_error("the photo batch came back with another number of photos");
    for (const photos::Outcome &o : std::as_const(outcomes))
        if (!o.photo) throw std::runtime_error(qPrintable(o.refusal));
    return ms;
}

QByteArray plainJpeg(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

// What the batch does to each file, nothing checked: read, decode, scale to the kept size and
// to the thumbnail, encode both; on a pool of the batch's number of threads.
double plainMs(const QStringList &paths)
{
    QThreadPool pool;
    pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    std::atomic<qint64> bytes{0};
    std::atomic<qint64> decoding{0}, scaling{0}, encoding{0}; // ns, summed over the threads
    const double cpuBefore = cpuMs();
    QElapsedTimer clock;
    clock.start();
    for (const QString &path : paths) {
        // path is copied because the loop variable changes. The counters are captured by
        // reference, which holds because waitForDone below keeps them alive until every task ends.
        pool.start([&, path] {
            QElapsedTimer step;
            step.start();
            QImageReader reader(path);
            const QImage image = reader.read();
            // Summed over all threads, so the per-photo figures printed below are these totals
            // divided by the number of paths.
            decoding += step.nsecsElapsed();
            step.restart();
            const QImage kept =
                image.scaled(2560, 2560, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            const QImage thumb =
                kept.scaled(320, 320, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            scaling += step.nsecsElapsed();
            step.restart();
            bytes += plainJpeg(kept, 85).size() + plainJpeg(thumb, 80).size();
            encoding += step.nsecsElapsed();
        });
    }
    pool.waitForDone();
    const double ms = clock.nsecsElapsed() / 1e6;
    // Zero bytes means no image was encoded at all, so the timing would measure nothing.
    if (bytes.load() == 0) throw std::runtime_error("the plain decoding made nothing");
    std::fprintf(stderr,
                 "    plain %.0f ms, %.0f ms of CPU; per photo %.0f ms decoding, %.0f ms "
                 "scaling, %.0f ms encoding\n",
                 ms, cpuMs() - cpuBefore, decoding / 1e6 / paths.size(),
                 scaling / 1e6 / paths.size(), encoding / 1e6 / paths.size());
    return ms;
}

double medianOf(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    const qsizetype n = v.size();
    // For an even count the two middle values are averaged: {4, 1, 3, 2} sorts to 1, 2, 3, 4 and
    // gives (2 + 3) / 2 = 2.5.
    return n % 2 ? v.at(n / 2) : (v.at(n / 2 - 1) + v.at(n / 2)) / 2;
}

} // namespace

QStringList phonePhotos(int count)
{
    const QString dir = cacheDir() + QStringLiteral("/phone-photos-v1");
    QDir().mkpath(dir);
    QStringList paths;
    for (int i = 1; i <= count; ++i) {
        // Numbered from 1 and padded to four digits: IMG_0001.jpg, IMG_0002.jpg and so on.
        const QString path = dir + QStringLiteral("/IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
        if (!QFile::exists(path)) {
            std::fprintf(stderr, "Making %s (once; kept for later runs)\n", qPrintable(path));
            // The index is the seed, so each photo differs from the others and is made the same
            // again if its file is removed.
            writePhoto(path, unsigned(i));
        }
        paths << path;
    }
    return paths;
}

PhotoBatchTimes measurePhotoBatch(const QStringList &paths, int reps)
{
    PaintedWindow window;
    window.show();
    QElapsedTimer exposing;
    exposing.start();
    // Gives up after 5 s and measures anyway if the window never becomes exposed.
    while ((!window.windowHandle() || !window.windowHandle()->isExposed()) &&
           exposing.elapsed() < 5000)
        QCoreApplication::processEvents();
    plainMs(paths); // the files in the page cache, as a user's just-copied photos are
    QVector<double> ours, plain;
    PhotoBatchTimes t;
    for (int r = 0; r < reps; ++r) {
        ours << batchMs(paths, window);
        // The window's paint count is kept only when this run is the slowest so far; `>=` includes
        // the run itself, so a tie takes the later run.
        if (ours.last() >= *std::max_element(ours.begin(), ours.end())) t.paints = window.paints();
        // The window resets its longest gap on each start(), so the maximum over runs is kept
        // here.
        t.longestGapMs = std::max(t.longestGapMs, window.longestGapMs());
        plain << plainMs(paths);
    }
    t.batchMs = medianOf(ours);
    t.limitMs = medianOf(plain);
    return t;
}

} // namespace bench
