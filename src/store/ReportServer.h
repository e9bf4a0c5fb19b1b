#pragma once

#include "ReadAhead.h"
#include "ReportSource.h"
#include "ReportStore.h"
#include "ServerDatabase.h"
#include "ServerLink.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>

// The reports of one appraisal year on the office's database server, through a connection of
// their own. Other connections' stores are told by the server (a notification) and make
// changedElsewhere() true; a server that cannot be reached, or stops answering, makes the source
// gone until it is back. A link of its own asks the server every few seconds, on a thread of
// its own, whether it answers (so the window never waits on a silent link); while the thread's
// event loop runs, the source reconnects by itself once the server answers again.
class ReportServer : public ReportSource
{
public:
    // Connects and opens the year; throws AppError with the reason.
    ReportServer(const serverdb::Address &address, int year);
    ~ReportServer() override;

    QString location() const override;
    ReportPlace place() const override { return ReportPlace::server(m_address, m_year); }
    Dataset &reports() override { return *m_reports; }
    void choose(const std::optional<reportquery::Criteria> &criteria) override;
    calcudata::CalcuRows loadCalcuRows() override;
    using ReportSource::store;
    void store(const calcudata::CalcuRows &rows, const ReportAlong &along) override;
    reportgrading::Grading loadedGrading() const override { return m_store.loadedGrading(); }
    reportphotos::Photos loadPhotos() override;
    QByteArray photoThumbnail(qint64 photoId) const override;
    QByteArray photoImage(qint64 photoId) const override;
    void remove() override;
    bool changedElsewhere() const override;
    void setChangeListener(const std::function<void()> &tell) override { m_tell = tell; }
    QString goneReason() const override;
    using ReportSource::saveCopy;
    bool saveCopy(const QString &target,
                  const std::function<bool(int permille)> &progress) const override;
    std::optional<QList<ReportChange>> changesOfShown() const override;
    bool canStore() const override { return m_canWrite; }
    void tellEditing(bool editing) override;
    QHash<qint64, QString> editors() const override;
    void setEditorsListener(const std::function<void()> &tell) override { m_tellEditors = tell; }
    void setGoneListener(const std::function<void()> &tell) override { m_tellGone = tell; }

    int year() const { return m_year; }
    // The calculation rows as last loaded or stored.
    const reportstore::CalcuSnapshot &loadedCalcu() const { return m_store.loaded(); }
    // Waits until the reports asked to be read ahead are read (for tests and the benchmark).
    void waitForReadingAhead() { m_readAhead->waitUntilIdle(); }
    QSqlDatabase database() const { return m_connection.database(); }

private:
    void openYear() const;
    // Runs a write; a server that went away meanwhile turns the failure into SourceGoneError.
    template <typename Write> void write(Write &&doWrite, bool deleting = false);
    // The conflict told with who stored or deleted the report meanwhile, and when.
    ConflictError namingWho(const ConflictError &e, bool deleting) const;
    bool reachable() const;
    // Sends "<what>:<row id>:<backend pid>:<user>" on the year's channel; best effort.
    void announce(const char *what, qint64 row) const;
    // Takes in another connection's word on who edits what; true when it was such a word.
    bool heardOfEditing(const QString &payload) const;
    // Forgets the editors whose connections are gone: `backends` are the server's connections.
    void dropGoneEditors(const QList<int> &backends) const;
    void announceEditing();
    bool reconnect() const;
    // The link's word: the server answered, or it was lost.
    void answered(const QList<int> &backends);
    void lost(bool silent);
    // Whether the window's own connection was ended (by the server, or for a silent link).
    bool connectionBroken() const;
    // Asks for the shown report's neighbours to be read ahead.
    void readNeighboursAhead();

    serverdb::Address m_address;
    int m_year;
    mutable sql::Connection m_connection;
    std::unique_ptr<Dataset> m_reports;
    reportstore::ReportStore m_store;
    std::unique_ptr<QObject> m_listener; // receives the server's notifications
    std::unique_ptr<ServerLink> m_link;
    std::unique_ptr<QTimer> m_announceLater; // tells the others who edits, after a while
    mutable quint64 m_toldAt = 0;            // the reports' read serial a change was told under
    mutable bool m_gone = false;
    mutable bool m_silent = false; // gone because the server stopped answering
    mutable QElapsedTimer m_lastTry;
    std::function<void()> m_tell; // told of others' changes
    bool m_canWrite = true;       // as the server's grants were when the year was opened
    struct Editor
    {
        QString user;
        int pid = 0;
    };
    mutable QHash<qint64, Editor> m_editors; // others' reports being edited, by row id
    qint64 m_announced = -1;                 // the report this user told the others it edits
    qint64 m_editingRow = -1;                // the report this user has modified, told or not yet
    std::function<void()> m_tellEditors;
    std::function<void()> m_tellGone;
    std::unique_ptr<ReportReadAhead> m_readAhead;
    // What was read ahead with the row the dataset took for its position `m_takenSerial`.
    std::optional<reportstore::ReadAlong> m_taken;
    quint64 m_takenSerial = 0;
};
