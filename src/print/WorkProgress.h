#pragma once

#include <QString>

#include <memory>

class QProgressDialog;
class QWidget;

// The progress of a long piece of work the user may stop: a modal dialog made at the first step
// (after every question before the work has been answered: shown over such a question, it would
// take the answer meant for it) and shown once the work has taken a moment. Each step lets the
// windows paint; until the dialog shows, nothing the user does may start other work.
class WorkProgress
{
public:
    WorkProgress(QWidget *parent, QString label, QString stopText, int maximum,
                 QString title = QString());
    ~WorkProgress();
    WorkProgress(const WorkProgress &) = delete;
    WorkProgress &operator=(const WorkProgress &) = delete;

    // The work has come to `value`; `label`, when given, says where. False once the user stopped.
    bool step(int value, const QString &label = QString());
    void close();

private:
    QWidget *m_parent;
    QString m_label;
    QString m_stopText;
    int m_maximum;
    QString m_title;
    std::unique_ptr<QProgressDialog> m_dialog;
};
