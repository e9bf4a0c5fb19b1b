#pragma once

#include "AppError.h"
#include "CalcuRow.h"
#include "ReportGrading.h"
#include "ReportPhotos.h"
#include "ReportPlace.h"
#include "ReportQuery.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class Dataset;

// What is stored with a report's row and calculation rows, each only when given: how the report
// is graded now, and its photos as they are now (in order; new ones with their bytes). Each is
// stored (and checked as the rows are) when it differs from what was loaded.
struct ReportAlong
{
    std::optional<reportgrading::Grading> grading;
    std::optional<reportphotos::Photos> photos;
};

// The source's place is no longer the one it opened (a file deleted, moved or replaced by another
// program): nothing was written there.
class SourceGoneError : public AppError
{
public:
    using AppError::AppError;
};

// One stored change of a report as the source recorded it.
struct ReportChange
{
    QString user;
    QString time;      // local time as text
    QString operation; // 新建, 修改 or 删除
    QString oldRow;    // the report as it was before, as a JSON object (empty for 新建)
};

// Where a window's reports are kept. The window edits the shown report in reports(), the row
// buffer and position over the reports chosen, and asks the source for everything else: which
// reports to show, a report's calculation rows, storing both together without overwriting what
// was stored elsewhere meanwhile, deleting, and whether others changed anything. A report
// database file is one source; a database server can be another.
class ReportSource
{
public:
    ReportSource() = default;
    virtual ~ReportSource() = default;
    ReportSource(const ReportSource &) = delete;
    ReportSource &operator=(const ReportSource &) = delete;

    // The place as the user names it (the file's path).
    virtual QString location() const = 0;
    // The place as a value others can reach on connections of their own.
    virtual ReportPlace place() const = 0;

    // The chosen reports, positioned on the one shown.
    virtual Dataset &reports() = 0;
    // Chooses every report (without criteria) or the reports the query finds, in the order the
    // list shows them; they are read when reports() is opened. Throws AppError with the users'
    // reason for criteria that cannot be asked.
    virtual void choose(const std::optional<reportquery::Criteria> &criteria) = 0;

    // The calculation rows of the report shown (one empty row when it has none), remembered as
    // loaded. Call whenever reports() has read its row afresh.
    virtual calcudata::CalcuRows loadCalcuRows() = 0;
    // Stores the shown report's pending row and `rows` as its calculation rows, all or nothing.
    // Throws ConflictError when either changed elsewhere since they were loaded, and AppError
    // with the reason (a column too long, a write that failed; SourceGoneError when the place is
    // gone); then nothing is written and reports() keeps its state and buffer.
    // `along` is stored with them in the same transaction.
    virtual void store(const calcudata::CalcuRows &rows, const ReportAlong &along) = 0;
    void store(const calcudata::CalcuRows &rows) { store(rows, ReportAlong()); }
    // How the shown report is graded, as loadCalcuRows() read it (or the last store left it).
    virtual reportgrading::Grading loadedGrading() const = 0;
    // The shown report's photos without their bytes, remembered as loaded; read only when asked
    // (a move reads none). Call after loadCalcuRows(). Throws AppError with the reason.
    virtual reportphotos::Photos loadPhotos() = 0;
    // A photo's thumbnail or image, read when shown or printed; empty when no longer stored.
    virtual QByteArray photoThumbnail(qint64 photoId) const = 0;
    virtual QByteArray photoImage(qint64 photoId) const = 0;
    // Asked before store(): the other report whose calculation table the shown report's would
    // replace, as the user knows it ("委托人 …"), when the place files tables under the report
    // number (a file) and the shown report takes a number another report has; empty otherwise.
    virtual QString numberSharedWith() const { return {}; }
    // Deletes the shown report; ConflictError when it changed elsewhere since it was loaded,
    // SourceGoneError when the place is gone. Its calculation rows stay: reports with the same
    // number share them.
    virtual void remove() = 0;

    // Whether another window or program stored anything since the reports were last read.
    virtual bool changedElsewhere() const = 0;
    // Calls `tell` from the thread's event loop as soon as changedElsewhere() became true, for
    // sources that are told of others' stores (a server). Sources that find out only when asked
    // (a file) never call it.
    virtual void setChangeListener(const std::function<void()> &tell) { (void)tell; }
    // Tells the others who share the place that this user is editing the shown report, or no
    // longer is (advisory: nothing is locked; failures are not told). A file tells nobody.
    virtual void tellEditing(bool editing) { (void)editing; }
    // Who else is editing which report, by row id, as the others told (and are still connected).
    virtual QHash<qint64, QString> editors() const { return {}; }
    // Calls `tell` from the thread's event loop whenever editors() changed.
    virtual void setEditorsListener(const std::function<void()> &tell) { (void)tell; }
    // Calls `tell` from the thread's event loop whenever goneReason() changed by itself (a
    // server lost, or back), for sources that find out without being asked (a server).
    virtual void setGoneListener(const std::function<void()> &tell) { (void)tell; }
    // Whether this user may store and delete here (a server's read-only users may not).
    virtual bool canStore() const { return true; }
    // Who changed the shown report and when, newest first; nullopt where the source keeps no
    // such record (a file). Throws AppError with the reason when it cannot be read.
    virtual std::optional<QList<ReportChange>> changesOfShown() const { return std::nullopt; }
    // Why the window can no longer store to its place (a file deleted, moved or replaced by
    // another program); empty while it can.
    virtual QString goneReason() const = 0;

    // Writes the reports, as this source reads them (also when its place is gone), to a new
    // report database file at target, whole or not at all, replacing an existing file (the
    // window asks first); returns false after its own message when no copy was made. `progress`,
    // when given, hears the share done in thousandths on the calling thread while the copy is made
    // and returns false to stop it: then no file is left and false is returned without a message.
    virtual bool saveCopy(const QString &target,
                          const std::function<bool(int permille)> &progress) const = 0;
    bool saveCopy(const QString &target) const { return saveCopy(target, {}); }
};
