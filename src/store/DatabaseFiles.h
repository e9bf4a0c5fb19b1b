#pragma once

#include <QString>

#include <functional>

// Why source cannot be copied to target (it is missing, or target is that very file), in the
// users' words; empty when it can. Told before the user is asked to replace target.
QString copyRefusal(const QString &source, const QString &target);

// Copies a report database file as it lies committed on disk (a consistent snapshot also while
// a window has it open). An existing target is replaced (whole, once the copy is complete): the
// window asks first. Returns true when the copy was made; every refusal or failure shows its own
// message and returns false.
// The copy goes page by page in small steps on a thread of its own; `progress` (when given) is
// called on the calling thread after every step and at least every 30 ms, with the share done in
// thousandths, and returns false to stop: a stopped copy leaves nothing behind and returns false
// without a message.
bool CopyDatabaseFile(const QString &source, const QString &target,
                      const std::function<bool(int permille)> &progress = {});

// Copies the database that an open connection holds, as that connection reads it (also when its
// file was deleted, moved or replaced since it was opened), to target, replacing an existing
// file (the window asks first); the copy appears whole or not at all. Returns true when copied;
// every refusal or failure shows its own message. `progress` as for CopyDatabaseFile, called on
// this thread.
bool CopyOpenDatabase(const QString &connectionName, const QString &target,
                      const std::function<bool(int permille)> &progress = {});

// The frame of every copy of a window's reports into a report database file (an existing target
// is replaced: the window asks first): runs `write` (which makes the file whole or not at all, and
// returns false when it was stopped) and shows its failure with the reason. Returns true when
// the copy was made.
bool WriteDatabaseCopy(const QString &target, const std::function<bool()> &write);

// Runs `work` on a thread of its own, so that a disk or a server that stalls never stalls the
// calling thread. `work` tells its progress through `step` (the share done in thousandths),
// which waits for the calling thread's answer and returns false to stop; it returns whether it
// completed. Meanwhile the calling thread calls `progress` after every step and at least every
// 30 ms, and on the windows' thread handles their events in between (user input only within
// `progress`); false from `progress` stops the work at its next step. Returns true when the work
// completed (after progress(1000)), false when it was stopped; throws AppError with the reason of
// what the work threw. Connections the work uses must be its own, made on its thread.
bool RunWithProgress(const std::function<bool(const std::function<bool(int permille)> &step)> &work,
                     const std::function<bool(int permille)> &progress);
