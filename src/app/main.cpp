#include "AppState.h"
#include "CommandLine.h"
#include "MainForm.h"
#include "QtPrompter.h"
#include "StartUp.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    startup::PrepareApplication();

    QtPrompter prompter;
    setPrompter(&prompter);

    const startup::ProgramFolders folders =
        startup::ChooseProgramFolders(QCoreApplication::applicationDirPath());
    appState().resourceDir = folders.resourceDir;
    TMainForm mainForm(folders.appDir);
    mainForm.show(); // opens the database closed last
    OpenCommandLineFiles(mainForm, QCoreApplication::arguments().mid(1));
    const int rc = app.exec();
    setPrompter(nullptr);
    return rc;
}
