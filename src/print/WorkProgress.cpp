/*
 * Shows a QProgressDialog for long work; the dialog is created on the first step and checked for a
 * stop on each step.
 */
#include "WorkProgress.h"

#include "AppState.h"

#include <QCoreApplication>
#include <QProgressDialog>

// An empty title takes AppTitle().
WorkProgress::WorkProgress(QWidget *parent, QString label, QString stopText, int maximum,
                           QString title)
    : m_parent(parent), m_label(std::move(label)), m_stopText(std::move(stopText)),
      m_maximum(maximum), m_title(title.isEmpty() ? AppTitle() : std::move(title))
{
}

WorkProgress::~WorkProgress() = default;

bool WorkProgress::step(int value, const QString &label)
{
    if (!m_dialog) {
        m_dialog = std::make_unique<QProgressDialog>(m_label, m_stopText, 0, m_maximum, m_parent);
        m_dialog->setWindowTitle(m_title);
        m_dialog->setWindowModality(Qt::ApplicationModal);
        // Work shorter than 200 ms never shows the dialog. With auto reset and auto close off,
        // reaching the maximum leaves the dialog up until close().
        m_dialog->setMinimumDuration(200);
        m_dialog->setAutoReset(false);
        m_dialog->setAutoClose(false);
    }
    m_dialog->setValue(value);
    if (!label.isEmpty()) m_dialog->setLabelText(label);
    // Events are processed on every step; until the dialog is visible, user input stays queued.
    QCoreApplication::processEvents(m_dialog->isVisible() ? QEventLoop::AllEvents
                                                          : QEventLoop::ExcludeUserInputEvents);
    // wasCanceled stays true once Stop is pressed, so every later step returns false.
    return !m_dialog->wasCanceled();
}

void WorkProgress::close()
{
    // Does nothing if no step ever made the dialog.
    if (m_dialog) m_dialog->close();
}
