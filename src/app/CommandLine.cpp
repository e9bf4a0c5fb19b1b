/*
 * Turns command-line arguments into absolute file paths and opens them as report database windows
 * in the main window, recording for each file whether it was opened, was already open or was not
 * opened. It also runs the server set-up commands: it parses the address and the year list,
 * connects once, and then creates, upgrades or leaves each year, printing one line per year.
 * Errors arrive as AppError exceptions. Per-year errors are counted so the other years continue,
 * while any other error ends the run with status 1.
 */
#include "CommandLine.h"

#include "MainWindow.h"
#include "Prompter.h"
#include "ServerDatabase.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTextStream>
#include <QUrl>

namespace {

QString localPath(const QString &argument)
{
    // A "file:" URL becomes a local path; anything else, such as "a.db" run from /home/u, is made
    // absolute against the current folder as /home/u/a.db, without resolving links.
    const QString path =
        argument.startsWith(QLatin1String("file:")) ? QUrl(argument).toLocalFile() : argument;
    return QFileInfo(path).absoluteFilePath();
}

bool samePath(const QString &a, const QString &b)
{
    // A textual match after cleaning comes first; otherwise both paths must resolve to the same
    // existing file. A missing file has an empty canonical path, and the emptiness check keeps two
    // missing files from matching.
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
        // Only the first "--" ends options: {"-v", "a", "--", "-b", "--"} yields a, -b and -- as
        // paths.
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
            // There is no break, so when several windows match, the last one listed is the one
            // brought forward.
            if (samePath(child->databasePath(), path)) open = child;
        }
        if (open) {
            form.mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(open->parentWidget()));
            outcomes << SingleInstance::Outcome::AlreadyOpen;
            continue;
        }
        // Opening may fail, or the window may close again, so it counts as Opened only while the
        // pointer is live and the window is among the form's children.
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

int InitServer(const QStringList &arguments, ServerSetUp how)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    const bool upgradeOnly = how == ServerSetUp::UpgradeOnly;
    // The arguments begin at the URL. --upgrade-server needs at least one year after it, and a
    // usage error exits with 2.
    if (arguments.isEmpty() || (upgradeOnly && arguments.size() < 2)) {
        err << (upgradeOnly ? QStringLiteral("用法：lumarel --upgrade-server "
                                             "postgresql://用户名@服务器:端口/数据库 年份...\n")
                            : QStringLiteral("用法：lumarel --init-server "
                                             "postgresql://用户名@服务器:端口/数据库 [年份...]\n"));
        return 2;
    }
    try {
        int urlYear = 0;
        const serverdb::Address address = serverdb::fromUrl(arguments.first(), &urlYear);
        QList<int> years;
        // Every year argument is checked before connecting, so one bad argument fails the whole
        // run through the outer catch.
        for (const QString &argument : arguments.mid(1)) {
            bool ok = false;
            const int year = argument.toInt(&ok);
            if (!ok || !serverdb::isValidYear(year))
                throw AppError(
                    QStringLiteral("“%1”不是有效的鉴定年份（1900 到 2999）。").arg(argument));
            years << year;
        }
        // With no years named, the year taken from the URL is used, or the current year when the
        // URL has none.
        if (years.isEmpty()) years << (urlYear ? urlYear : QDate::currentDate().year());
        const sql::Connection connection = serverdb::connect(address, QStringLiteral("init"));
        // Upgrading a large year rewrites every calculation row.
        serverdb::allowLongStatements(connection.database());
        // Each year is told; one that fails stops none of the others.
        int failed = 0;
        for (const int year : years) {
            try {
                // Upgrading makes no year that is not there.
                if (upgradeOnly && !serverdb::years(connection.database()).contains(year))
                    throw AppError(QStringLiteral("服务器 %1 上没有鉴定年份 %2，没有改动任何内容。"
                                                  "新的年份请用 lumarel --init-server 建立。")
                                       .arg(address.shown())
                                       .arg(year));
                switch (serverdb::setUpYear(connection.database(), year)) {
                case serverdb::SetUp::Created:
                    out << QStringLiteral(
                               "已在服务器 %1 上建立鉴定年份 %2（角色 %3 可修改，%4 只能查看）。\n")
                               .arg(address.shown())
                               .arg(year)
                               .arg(QLatin1String(serverdb::AppraiserRole),
                                    QLatin1String(serverdb::ViewerRole));
                    break;
                case serverdb::SetUp::Upgraded:
                    out << QStringLiteral("已把服务器 %1 上的鉴定年份 %2 升级到第 %3 版，"
                                          "报告和修改记录都已保留。\n")
                               .arg(address.shown())
                               .arg(year)
                               .arg(serverdb::SchemaVersion);
                    break;
                case serverdb::SetUp::Existing:
                    out << QStringLiteral("服务器 %1 上已有鉴定年份 %2（第 %3 版），没有改动。\n")
                               .arg(address.shown())
                               .arg(year)
                               .arg(serverdb::SchemaVersion);
                    break;
                }
            } catch (const AppError &e) {
                // Flushing standard output first keeps the earlier success lines ahead of this
                // error when both go to one terminal.
                out.flush();
                err << e.message() << "\n";
                ++failed;
            }
            out.flush();
        }
        // Returns 1 if any single year failed, and 0 only when every year was created, upgraded or
        // already there.
        return failed ? 1 : 0;
    } catch (const AppError &e) {
        err << e.message() << "\n";
        return 1;
    }
}
