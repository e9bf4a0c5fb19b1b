#include "AppState.h"
#include "CommandLine.h"
#include "MainWindow.h"
#include "QtPrompter.h"
#include "SingleInstance.h"
#include "StartUp.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Setting up a database server needs no display.
    if (argc >= 2 && qstrcmp(argv[1], "--init-server") == 0) {
        const QCoreApplication app(argc, argv);
        return InitServer(QCoreApplication::arguments().mid(2));
    }
    if (argc >= 2 && qstrcmp(argv[1], "--upgrade-server") == 0) {
        const QCoreApplication app(argc, argv);
        return InitServer(QCoreApplication::arguments().mid(2), ServerSetUp::UpgradeOnly);
    }
    QApplication app(argc, argv);
    // One program per user and display: a later start gives its files to the running one.
    SingleInstance instance;
    const QStringList files = CommandLineFiles(QCoreApplication::arguments().mid(1));
    if (instance.handOverOrListen(files)) return 0;

    startup::PrepareApplication();

    QtPrompter prompter;
    setPrompter(&prompter);

    const startup::ProgramFolders folders =
        startup::ChooseProgramFolders(QCoreApplication::applicationDirPath());
    appState().resourceDir = folders.resourceDir;
    MainWindow mainForm(folders.appDir);
    // A first start opens a sample year rather than an empty window.
    if (files.isEmpty()) startup::OfferSampleYear(folders.appDir);
    mainForm.show(); // opens the database closed last
    OpenFiles(mainForm, files);
    instance.setFileHandler([&mainForm](const QStringList &paths) {
        const QList<SingleInstance::Outcome> outcomes = OpenFiles(mainForm, paths);
        mainForm.bringToFront();
        return outcomes;
    });
    const int rc = app.exec();
    setPrompter(nullptr);
    return rc;
}
