#pragma once

#include <QSize>
#include <QString>

class QWidget;

// The statistics and register windows are windows of their own (resized, maximised like any
// other) that open at the size and place they had when last closed, kept in config.ini.
namespace windowplacement {

// Makes `window` a top-level window with minimise and maximise buttons and gives it the
// geometry kept under `key`, else `initial`.
void restore(QWidget *window, const QString &key, QSize initial);
// Keeps the window's geometry under `key`.
void keep(const QWidget *window, const QString &key);

} // namespace windowplacement
