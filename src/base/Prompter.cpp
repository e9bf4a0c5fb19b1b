/*
 * Sends every message box and dialog to one Prompter: the calling thread's MessageLog while one
 * lives there, otherwise the process-wide one given to setPrompter. The convenience methods fill
 * in the caption and call message(). error() and warning() first add one to a per-thread failure
 * count. MessageLogs form a per-thread stack through m_previous, so they must end in the reverse
 * order of their making.
 */
#include "Prompter.h"

#include "AppState.h"

namespace {
Prompter *g_prompter = nullptr;
// Each MessageLog puts itself here and keeps the one it hides, so nested logs unwind through their
// destructors.
thread_local Prompter *t_prompter = nullptr; // a thread's own (MessageLog)
// Per thread, so failures told to a worker's MessageLog leave the count of the window's thread
// alone.
thread_local int t_failuresShown = 0;

QString captionOr(const QString &caption)
{
    return caption.isEmpty() ? AppTitle() : caption;
}
} // namespace

QString Prompter::folderName(const FileRequest &)
{
    return {};
}

QStringList Prompter::openFileNames(const FileRequest &request)
{
    const QString one = openFileName(request);
    return one.isEmpty() ? QStringList() : QStringList{one};
}

Prompter &prompter()
{
    if (t_prompter) return *t_prompter;
    Q_ASSERT(g_prompter);
    return *g_prompter;
}

Prompter *setPrompter(Prompter *p)
{
    // Only the process-wide prompter changes; a thread's MessageLog still takes precedence over
    // it.
    Prompter *old = g_prompter;
    g_prompter = p;
    return old;
}

int Prompter::failuresShown()
{
    return t_failuresShown;
}

void Prompter::countFailure()
{
    ++t_failuresShown;
}

void Prompter::error(const QString &text, const QString &caption)
{
    countFailure();
    message(captionOr(caption), text, Icon::Error, Ok, Ok);
}

void Prompter::warning(const QString &text, const QString &caption)
{
    countFailure();
    message(captionOr(caption), text, Icon::Warning, Ok, Ok);
}

void Prompter::information(const QString &text, const QString &caption)
{
    message(captionOr(caption), text, Icon::Information, Ok, Ok);
}

void Prompter::plain(const QString &text, const QString &caption)
{
    message(captionOr(caption), text, Icon::None, Ok, Ok);
}

Prompter::Button Prompter::question(const QString &text, int buttons, Button defaultButton,
                                    Icon icon, const QString &caption)
{
    return message(captionOr(caption), text, icon, buttons, defaultButton);
}

MessageLog::MessageLog() : m_previous(t_prompter)
{
    t_prompter = this;
}

MessageLog::~MessageLog()
{
    t_prompter = m_previous;
}

// Only the text is kept; the default button becomes the answer, so a question decides as its
// default says.
Prompter::Button MessageLog::message(const QString &, const QString &text, Icon, int,
                                     Button defaultButton)
{
    m_messages << text;
    return defaultButton;
}
