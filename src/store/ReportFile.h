#pragma once

#include "CalcuPlaces.h"
#include "ReportSource.h"
#include "ReportStore.h"

#include <memory>

// The reports of one report database file (*.had), through a connection of their own.
class ReportFile : public ReportSource
{
public:
    // Opens the file (reportdb::open); throws AppError with the reason when it does not open.
    explicit ReportFile(const QString &path);
    ~ReportFile() override;

    // Reads the row ids of the reports on a thread of its own until the next open of reports().
    void readRowIdsAhead();

    QString location() const override { return m_path; }
    ReportPlace place() const override { return ReportPlace::file(m_path); }
    Dataset &reports() override { return *m_reports; }
    void choose(const std::optional<reportquery::Criteria> &criteria) override;
    calcudata::CalcuRows loadCalcuRows() override;
    using ReportSource::store;
    void store(const calcudata::CalcuRows &rows, const ReportAlong &along) override;
    reportgrading::Grading loadedGrading() const override { return m_store.loadedGrading(); }
    reportphotos::Photos loadPhotos() override;
    QByteArray photoThumbnail(qint64 photoId) const override;
    QByteArray photoImage(qint64 photoId) const override;
    QString numberSharedWith() const override;
    void remove() override;
    bool changedElsewhere() const override;
    void tellEditing(bool editing) override;
    QString goneReason() const override;
    // Where the reports' calculation rows lie when the file has no index for them.
    CalcuPlaces &calcuPlaces() { return *m_places; }
    // What the last loadCalcuRows() read: its number and the digest of the rows as stored.
    const reportstore::CalcuSnapshot &loadedCalcu() const { return m_store.loaded(); }

    using ReportSource::saveCopy;
    bool saveCopy(const QString &target,
                  const std::function<bool(int permille)> &progress) const override;

private:
    void openFile();
    void close();
    void checkNotGone() const;
    // Whether the path still names the file opened (run on any thread).
    std::function<bool()> stillSameFile() const;

    QString m_path;
    QString m_connection;
    quint64 m_device = 0; // the file opened: a file put in its place is another one
    quint64 m_inode = 0;
    std::unique_ptr<Dataset> m_reports;
    reportstore::ReportStore m_store;
    std::unique_ptr<CalcuPlaces> m_places;
};
