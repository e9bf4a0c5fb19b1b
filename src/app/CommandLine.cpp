#include "CommandLine.h"

#include "MainWindow.h"
#include "Prompter.h"

#include <QDir>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QUrl>

namespace {

QString localPath(const QString &argument)
{
    const QString path =
        argument.startsWith(QLatin1String("file:")) ? QUrl(argument).toLocalFile() : argument;
    return QFileInfo(path).absoluteFilePath();
}

bool samePath(const QString &a, const QString &b)
{
    const QString canonical = QFileInfo(a).canonicalFilePath();
    return QDir::cleanPath(a) == QDir::cleanPath(b) ||
           (!canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath());
}

} // namespace

QStringList CommandLineFiles(const QStringList &arguments)
{
    QStringList paths;
    bool optionsEnded = false;
    for (const QString &argument : arguments) {
        if (!optionsEnded && argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (argument.isEmpty() || (!optionsEnded && argument.startsWith(QLatin1Char('-'))))
            continue;
        paths << localPath(argument);
    }
    return paths;
}

QList<SingleInstance::Outcome> OpenFiles(MainWindow &form, const QStringList &paths)
{
    QList<SingleInstance::Outcome> outcomes;
    for (const QString &path : paths) {
        if (path.endsWith(QLatin1String(".btp"), Qt::CaseInsensitive)) {
            prompter().information(QStringLiteral("%1 是鉴定报告模板，不能作为数据库打开。\n"
                                                  "请先打开鉴定报告数据库，再用“鉴定报告”菜单中的"
                                                  "“模板替换当前鉴定报告”使用它。")
                                       .arg(QDir::toNativeSeparators(path)));
            outcomes << SingleInstance::Outcome::NotOpened;
            continue;
        }
        ReportWindow *open = nullptr;
        for (ReportWindow *child : form.children()) {
            if (samePath(child->databasePath(), path)) open = child;
        }
        if (open) {
            form.mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(open->parentWidget()));
            outcomes << SingleInstance::Outcome::AlreadyOpen;
            continue;
        }
        const QPointer<ReportWindow> opened = form.OpenDatabaseWindow(path);
        outcomes << (opened && form.children().contains(opened.data())
                         ? SingleInstance::Outcome::Opened
                         : SingleInstance::Outcome::NotOpened);
    }
    return outcomes;
}

void OpenCommandLineFiles(MainWindow &form, const QStringList &arguments)
{
    OpenFiles(form, CommandLineFiles(arguments));
}
