/*
 * The constructor installs this object through setPrompter and keeps the prompter it replaced, and
 * the destructor puts that one back, so nested instances must end in reverse order. Each override
 * appends a Call and then answers from its own queue: answers for messages, fileAnswers shared by
 * all file dialogs, and printAnswers for printing.
 */
#include "ScriptedPrompter.h"

ScriptedPrompter::ScriptedPrompter() : m_previous(setPrompter(this)) {}

ScriptedPrompter::~ScriptedPrompter()
{
    setPrompter(m_previous);
}

Prompter::Button ScriptedPrompter::message(const QString &caption, const QString &text, Icon icon,
                                           int buttons, Button defaultButton)
{
    Call c;
    c.kind = QStringLiteral("message");
    c.caption = caption;
    c.text = text;
    c.icon = icon;
    c.buttons = buttons;
    c.defaultButton = defaultButton;
    calls.append(c);
    if (!answers.isEmpty()) return answers.dequeue();
    // An unscripted message returns its default button, or Ok when that default is NoButton.
    return defaultButton != NoButton ? defaultButton : Ok;
}

QString ScriptedPrompter::fileDialog(const QString &kind, const FileRequest &request)
{
    Call c;
    c.kind = kind;
    c.text = request.title;
    c.file = request;
    calls.append(c);
    // An empty queue gives an empty name, which callers take as a cancelled dialog.
    return fileAnswers.isEmpty() ? QString() : fileAnswers.dequeue();
}

QString ScriptedPrompter::openFileName(const FileRequest &request)
{
    return fileDialog(QStringLiteral("open"), request);
}

QString ScriptedPrompter::saveFileName(const FileRequest &request)
{
    return fileDialog(QStringLiteral("save"), request);
}

QString ScriptedPrompter::folderName(const FileRequest &request)
{
    return fileDialog(QStringLiteral("folder"), request);
}

QStringList ScriptedPrompter::openFileNames(const FileRequest &request)
{
    const QString answer = fileDialog(QStringLiteral("files"), request);
    // One answer holds several names, a newline between each. An empty answer gives an empty list
    // rather than one empty name.
    return answer.isEmpty() ? QStringList() : answer.split(QLatin1Char('\n'));
}

bool ScriptedPrompter::printDialog(PrintRequest &request)
{
    Call c;
    c.kind = QStringLiteral("print");
    // The copy is taken before the scripted function edits request, so the Call keeps the request
    // as it was asked.
    c.print = request;
    calls.append(c);
    if (printAnswers.isEmpty()) return false;
    printAnswers.dequeue()(request);
    return true;
}

QStringList ScriptedPrompter::messageTexts() const
{
    QStringList out;
    for (const Call &c : calls) {
        if (c.kind == QLatin1String("message")) out << c.text;
    }
    return out;
}
