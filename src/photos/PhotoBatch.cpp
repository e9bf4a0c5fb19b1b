/*
 * Runs preparePhoto on each path in a thread pool and gathers the outcomes back on this object's
 * thread. start bumps the generation and gives its tasks a fresh shared cancel flag. Each task
 * posts its result through a queued call to take, which drops results of older generations, stores
 * them by index, emits progressed, and emits finished once every task has reported.
 */
#include "PhotoBatch.h"

#include "AppError.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QThread>

namespace photos {

PhotoBatch::PhotoBatch(QObject *parent) : QObject(parent)
{
    // At least one thread, even when idealThreadCount reports none.
    m_pool.setMaxThreadCount(qMax(1, QThread::idealThreadCount()));
}

PhotoBatch::~PhotoBatch()
{
    cancel();
    // The tasks post to this object: none may run once it is gone.
    m_pool.waitForDone();
}

void PhotoBatch::start(const QStringList &paths)
{
    // A batch still running finishes its files in the background; its outcomes carry an older
    // generation and are dropped when they arrive.
    cancel();
    ++m_generation;
    // Each batch gets a new flag; the old batch's tasks hold their own pointer, already set by
    // cancel, so they stay cancelled.
    m_cancelled = std::make_shared<std::atomic<bool>>(false);
    m_outcomes = QList<std::optional<Outcome>>(paths.size());
    m_done = 0;
    m_running = true;
    if (paths.isEmpty()) {
        m_running = false;
        emit finished({});
        return;
    }
    for (int i = 0; i < paths.size(); ++i) {
        m_pool.start(
            [this, cancelled = m_cancelled, generation = m_generation, i, path = paths.at(i)] {
                std::optional<Outcome> outcome;
                // A cancelled task still posts, with an empty outcome, so m_done still reaches the
                // total and finished is emitted.
                if (!cancelled->load()) {
                    outcome = Outcome{path, std::nullopt, {}};
                    try {
                        outcome->photo = preparePhoto(path);
                    } catch (const AppError &e) {
                        outcome->refusal = e.message();
                    } catch (const std::bad_alloc &) {
                        outcome->refusal = QStringLiteral("照片“%1”太大，内存不够，没有添加。")
                                               .arg(QFileInfo(path).fileName());
                    }
                }
                QMetaObject::invokeMethod(
                    this,
                    [this, generation, i, outcome] {
                        take(generation, i, outcome.value_or(Outcome{}));
                    },
                    Qt::QueuedConnection);
            });
    }
}

void PhotoBatch::cancel()
{
    if (m_cancelled) m_cancelled->store(true);
}

void PhotoBatch::take(int generation, int index, const Outcome &outcome)
{
    if (generation != m_generation || !m_running) return;
    // An empty path marks a skipped file; its slot stays empty and finished leaves it out.
    if (!outcome.path.isEmpty()) m_outcomes[index] = outcome;
    ++m_done;
    emit progressed(m_done, int(m_outcomes.size()));
    if (m_done < m_outcomes.size()) return;
    m_running = false;
    QList<Outcome> all;
    for (const std::optional<Outcome> &o : std::as_const(m_outcomes))
        if (o) all << *o;
    m_outcomes.clear();
    emit finished(all);
}

} // namespace photos
