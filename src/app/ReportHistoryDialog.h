#pragma once

#include "ReportSource.h"

#include <QDialog>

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
    ReportHistoryDialog(const QString &report, QList<ReportChange> changes,
                        std::function<QString(const QString &)> labelOf, QWidget *owner);

    QTableWidget *changes = nullptr; // 时间, 用户, 操作
    QPlainTextEdit *oldValues = nullptr;

    // The values before the change, one "name：value" line each.
    static QString oldValuesText(const QString &json,
                                 const std::function<QString(const QString &)> &labelOf);

private:
    void showOldValues();

    QList<ReportChange> m_changes;
    std::function<QString(const QString &)> m_labelOf;
};
