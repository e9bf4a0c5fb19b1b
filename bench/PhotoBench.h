#pragma once

#include <QStringList>

// Adding phone photos to a report: the program's batch with a window painting meanwhile, and
// the same decoding, scaling and encoding done plainly on as many threads.
namespace bench {

// `count` phone photos (4000 × 3000 JPEGs with detail and noise, as a phone writes them) in
// the cache folder, made once.
QStringList phonePhotos(int count);

struct PhotoBatchTimes
{
    double batchMs = 0;      // median of the batch's runs, from start to finished()
    double limitMs = 0;      // median of the plain runs
    double longestGapMs = 0; // the longest time between two paints of the window, of all runs
    int paints = 0;          // paints of the window during the slowest batch
};

// The batch and its limit by turns, `reps` times each. Throws std::runtime_error when the
// batch refuses a photo or comes back with another number of them.
PhotoBatchTimes measurePhotoBatch(const QStringList &paths, int reps);

} // namespace bench
