#pragma once

#include "CalcuTable.h"
#include "ServerDatabase.h"

#include <QString>

#include <random>

// The benchmark's report databases: made once with the program's own store code (report
// dataset, calculation-table store) and kept in the cache folder between runs.
namespace bench {

// Texts as an appraisal office writes them, from a fixed seed: the same file every time.
class ReportTexts
{
public:
    explicit ReportTexts(unsigned seed) : m_random(seed) {}
    // About `chars` characters of sentences of appraisal findings.
    QString paragraph(int chars);
    QString address();
    QString person();
    QString company();
    // A table of `count` calculation rows (members of a house, some dangerous).
    assess::CalcuRows calcuRows(int count);
    int between(int low, int high); // inclusive

private:
    template <size_t N> const char *pick(const char *const (&list)[N])
    {
        return list[size_t(between(0, int(N) - 1))];
    }
    std::mt19937 m_random;
};

// The cache folder: $LUMAREL_BENCH_CACHE, else $XDG_CACHE_HOME/lumarel-bench, else
// ~/.cache/lumarel-bench. Made when missing.
QString cacheDir();

// The report database of `reports` reports in the cache folder, generated first when it is
// not there yet (a half-made file never takes its name). Prints its progress to stderr. Beyond
// 100,000 reports the file is made from copies of the 10,000-report file (a minute, not hours).
QString reportDatabase(int reports);
constexpr int DuplicatedFrom = 10000;

// The same reports in the shape other programs write a report file (kept in the cache folder
// beside it): the two tables without the CalcuData(FileNo) index and the ID trigger, IDs as that
// program numbered them (not the row ids), appraisal and trust dates as bare days ("2023-05-06").
QString foreignDatabase(int reports);

// The file of `reports` reports in the foreign shape with appraisers' names nearly all
// different (an office that types the whole team, or a name and a date, into 鉴定人): tens of
// thousands of groups. Kept in the cache folder.
QString manyAppraisersDatabase(int reports);

// The report database of `reports` reports with `perReport` site photos each (the first report
// twice as many), as a year of an office that keeps its photos: each photo a 1600 × 1200 JPEG of
// about 50 KB with its 320-pixel thumbnail. Kept in the cache folder.
QString photoYearDatabase(int reports, int perReport);

// The year `year` on the database server, made afresh from the cached report database of
// `reports` reports as an office would make it: the year created as --init-server creates it,
// then the file imported by the program's import. Prints its progress; returns the import's
// milliseconds. The server is the benchmark's own (a private cluster), so nothing is kept.
double makeServerYear(const serverdb::Address &address, int year, int reports);

// ApprDate of every generated report lies in this year.
constexpr int GeneratedYear = 2023;

} // namespace bench
