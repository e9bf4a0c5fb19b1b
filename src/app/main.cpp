#include "AppState.h"
#include "CommandLine.h"
#include "Fonts.h"
#include "Icons.h"
#include "MainForm.h"
#include "QtPrompter.h"
#include "StartUp.h"

#include <QApplication>
#include <QFont>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The application's own title, without the version.
    QApplication::setApplicationName(AppTitle());
    startup::InstallChineseTranslations();
    installFontSubstitutions();
    QFont font(QStringLiteral("宋体"));
    font.setPointSize(9);
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC")});
    QApplication::setFont(font);
    icons::install();
    startup::KeepWindowsPainting();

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
