#pragma once

#include <QSqlDatabase>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Where each report number's calculation rows lie in a file without an index on
// CalcuData(FileNo), as files written by other programs come: the row ids, kept in memory, so
// that showing a report reads its few rows instead of the whole table. The file itself is left
// as it is (opening never writes). Built on a thread and a read-only connection of its own
// while the window is made; a report asked for meanwhile waits for them with the windows
// painting (a pass over the table on the window's thread would take longer). Whenever they
// may no longer hold (another connection committed, or this one wrote anything), rangesOf()
// has no answer and a rebuild starts by itself, which the caller may wait for in the same way.
class CalcuPlaces
{
public:
    // Row ids from `first` to `last` (inclusive) hold rows of the number and maybe others.
    struct Range
    {
        qint64 first = 0;
        qint64 last = 0;
    };

    // `db` is the window's connection to `path`; `stillSame` (run on the building thread) tells
    // whether `path` still names the file that connection has open.
    CalcuPlaces(const QSqlDatabase &db, QString path, std::function<bool()> stillSame);
    ~CalcuPlaces();
    CalcuPlaces(const CalcuPlaces &) = delete;
    CalcuPlaces &operator=(const CalcuPlaces &) = delete;

    // The ranges, in row id order, that hold every row stored under `fileNo` (a null number
    // as the empty one), on the window's connection inside a read transaction the caller
    // holds; none when the places are not known to hold for what that transaction reads.
    std::optional<std::vector<Range>> rangesOf(const QString &fileNo);
    // While the places are being built, waits for them, letting the windows paint (they may
    // read the list meanwhile: call it outside a read transaction). Reading without them scans
    // the whole table on the window's thread, which takes longer than the build.
    void waitWhileBuilding();
    // Whether the places are built and hold (for tests and the benchmark).
    bool isReady();
    // Whether they are being built (again, after rangesOf() found them stale).
    bool isBuilding();
    // Waits until the building thread is done (for tests and the benchmark).
    void waitUntilBuilt();
    // Waits until no places of this process are being built; how long the last build took, in
    // ms (for the benchmark, which times moves once the window has settled).
    static double waitForAllBuilds();

    // A read transaction on the window's connection, for rangesOf() and the reads of the rows
    // it names (nothing when the connection is in a transaction already). Never writes.
    class Reading
    {
    public:
        explicit Reading(const QSqlDatabase &db);
        ~Reading();
        Reading(const Reading &) = delete;
        Reading &operator=(const Reading &) = delete;

    private:
        QSqlDatabase m_db;
        bool m_began = false;
    };

    // Rows kept at most, as ranges of adjacent rows of one number: a table whose reports'
    // rows lie scattered beyond this is read as without places.
    static constexpr size_t MaxRanges = 3'000'000;

    struct Run
    {
        quint32 hash = 0;
        quint32 span = 0; // last - first
        qint64 first = 0;
    };

private:
    enum class Stage
    {
        Building,
        Ready,
        Unused // not needed (the file has an index), not possible, or given up
    };
    void start();
    void build();
    std::optional<qint64> dataVersion() const;
    void join();

    QSqlDatabase m_db;
    QString m_path;
    std::function<bool()> m_stillSame;
    std::mutex m_mutex;
    std::condition_variable m_built;
    std::vector<Run> m_runs; // by hash, then first row id
    Stage m_stage = Stage::Building;
    qint64 m_version = -1; // the window connection's data_version when the build began
    qint64 m_changes = -1; // its total changes then
    int m_rebuilds = 0;    // builds after the first: another program keeps writing
    std::atomic_bool m_stop{false};
    std::thread m_worker;
};
