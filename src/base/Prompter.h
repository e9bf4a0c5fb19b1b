#pragma once

#include <QString>
#include <QStringList>

// Every message box, question and file dialog goes through a Prompter, so that tests can answer
// them without a modal dialog. The program installs the Qt implementation at start-up.
class Prompter
{
public:
    enum class Icon
    {
        None,
        Information,
        Warning,
        Error,
        Question
    };
    enum Button
    {
        NoButton = 0,
        Ok = 1,
        Cancel = 2,
        Yes = 4,
        No = 8
    };

    struct FileRequest
    {
        QString title;
        QString directory;     // initial folder
        QString fileName;      // proposed name (may be empty)
        QString filter;        // Qt filter text, entries separated by ";;"
        QString defaultSuffix; // without the dot
        bool confirmOverwrite = true;
    };

    // The print dialog: which printer, which pages, how many copies. The fields going in are
    // what the dialog shows; after OK they hold the user's choices.
    struct PrintRequest
    {
        QStringList printers;     // installed printers, the built-in PDF printer among them
        QString pdfPrinter;       // the name of the built-in PDF printer
        QString printer;          // current printer
        bool pageNumbers = false; // whether a page range may be chosen
        int minPage = 1;
        int maxPage = 1;
        bool allPages = true; // false: fromPage..toPage
        int fromPage = 1;
        int toPage = 1;
        int copies = 1;
        QString outputFile; // the PDF printer's file, when the dialog asked for it
    };

    virtual ~Prompter() = default;

    // Shows a message box; returns the button chosen (Cancel/No/Ok on close, as the box allows).
    virtual Button message(const QString &caption, const QString &text, Icon icon, int buttons,
                           Button defaultButton) = 0;
    // File dialogs; an empty result means the user cancelled.
    virtual QString openFileName(const FileRequest &request) = 0;
    virtual QString saveFileName(const FileRequest &request) = 0;
    // A folder to write into (title and directory of the request); empty when cancelled. A
    // prompter that cannot ask answers as if cancelled.
    virtual QString folderName(const FileRequest &request);
    // Several existing files chosen at once; empty when cancelled. A prompter that offers no
    // such dialog asks for one file.
    virtual QStringList openFileNames(const FileRequest &request);
    // The print dialog; false when the user cancelled (request then stays as it was).
    virtual bool printDialog(PrintRequest &request) = 0;
    // Short audible warning before some messages.
    virtual void beep() {}

    // Conveniences; the caption is AppTitle unless given.
    void error(const QString &text, const QString &caption = QString());
    void warning(const QString &text, const QString &caption = QString());
    void information(const QString &text, const QString &caption = QString());
    void plain(const QString &text, const QString &caption = QString());
    Button question(const QString &text, int buttons, Button defaultButton,
                    Icon icon = Icon::Question, const QString &caption = QString());

    // How many errors and warnings have been shown so far on the calling thread (through
    // error(), warning() and the guards): a command that writes a file compares it before and
    // after its drawing, so that it never writes a file after it has told the user of a failure.
    static int failuresShown();
    static void countFailure();
};

// The process-wide prompter, never null once the program or a test has installed one; on a
// thread that has a MessageLog, that log.
Prompter &prompter();
// Installs p (not owned) and returns the previous one.
Prompter *setPrompter(Prompter *p);

// A thread that works while the window's thread goes on can show no dialog. While a MessageLog
// lives, it takes the messages of the thread that made it, to be told later; a question gets
// its default answer, and a dialog for a file or printer counts as cancelled.
class MessageLog : public Prompter
{
public:
    MessageLog();
    ~MessageLog() override;
    MessageLog(const MessageLog &) = delete;
    MessageLog &operator=(const MessageLog &) = delete;

    const QStringList &messages() const { return m_messages; }

    Button message(const QString &caption, const QString &text, Icon icon, int buttons,
                   Button defaultButton) override;
    QString openFileName(const FileRequest &) override { return {}; }
    QString saveFileName(const FileRequest &) override { return {}; }
    bool printDialog(PrintRequest &) override { return false; }

private:
    Prompter *m_previous;
    QStringList m_messages;
};
