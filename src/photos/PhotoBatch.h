#pragma once

#include "PreparedPhoto.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <optional>

namespace photos {

// What preparing one file came to: the photo, or why it was refused.
struct Outcome
{
    QString path;
    std::optional<PreparedPhoto> photo;
    QString refusal; // the reason in Chinese, naming the file; empty with a photo
};

// Prepares image files on worker threads (as many at once as the machine has cores) while the
// window goes on painting; the outcomes come back on the thread that made the batch, in the
// order the files were given.
class PhotoBatch : public QObject
{
    Q_OBJECT

public:
    explicit PhotoBatch(QObject *parent = nullptr);
    // Waits for the files being prepared (also a dropped batch's); the rest are not begun.
    ~PhotoBatch() override;

    // Starts preparing the files; a batch still running is cancelled first, without waiting
    // for the files it has begun: nothing of it is told any more.
    void start(const QStringList &paths);
    // Files not yet begun are left out; finished() still comes, with what was prepared.
    void cancel();
    bool isRunning() const { return m_running; }

signals:
    void progressed(int done, int total);
    // Every file's outcome in the order given (cancelled files left out).
    void finished(const QList<photos::Outcome> &outcomes);

private:
    void take(int generation, int index, const Outcome &outcome);

    QThreadPool m_pool;
    std::shared_ptr<std::atomic<bool>> m_cancelled;
    QList<std::optional<Outcome>> m_outcomes;
    int m_done = 0;
    int m_generation = 0;
    bool m_running = false;
};

} // namespace photos
