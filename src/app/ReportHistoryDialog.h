#pragma once

#include "ReportSource.h"

#include <QDialog>
#include <QJsonObject>

#include <functional>

class QPlainTextEdit;
class QTableWidget;

// 修改记录: who changed or deleted the shown report and when (the server's audit trail), and for
// the change chosen the report's values as they were before it.
class ReportHistoryDialog : public QDialog
{
    Q_OBJECT

public:
    // labelOf names a column as the user knows it.
    // current: the report as stored now (column → value), what the newest change led to.
    ReportHistoryDialog(const QString &report, QList<ReportChange> changes, QJsonObject current,
                        std::function<QString(const QString &)> labelOf, QWidget *owner);

    QTableWidget *changes = nullptr; // 时间, 用户, 操作
    QPlainTextEdit *oldValues = nullptr;

    // What the change altered (old → new), then every value the report had before it, one
    // "name：value" line each; empty values are left out.
    static QString oldValuesText(const QJsonObject &before, const QJsonObject &after,
                                 const std::function<QString(const QString &)> &labelOf);

private:
    void showOldValues();

    QList<ReportChange> m_changes;
    QJsonObject m_current;
    std::function<QString(const QString &)> m_labelOf;
};
