/*
 * Supplies the choosers of the calculation grid's columns and the clause lookup they draw on.
 * Three columns get fixed vocabularies, numbered from 1; the clause column gets headings only, and
 * its entries come from lookUpClauses, which queries a read-only SQLite clause database by part
 * and structure. choiceText picks which field of a chosen entry goes into the cell. Any failure to
 * open or read the database reaches the caller as one AppError naming the file.
 */
#include "Chooser.h"

#include "AppError.h"
#include "AppState.h"
#include "Sql.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>

namespace assess {

namespace {

// Each text is numbered by its 1-based position, so a list of three gives rows 1, 2 and 3.
ChooserContent vocabulary(const QString &heading, const QStringList &texts)
{
    ChooserContent content;
    content.columns = {{QStringLiteral("序号"), 40}, {heading, 100}};
    for (qsizetype i = 0; i < texts.size(); ++i)
        content.entries.append({QString::number(i + 1), texts.at(i)});
    return content;
}

// Empty rather than null, so that an empty cell binds as '' and not as NULL.
QString bindable(const QString &text)
{
    return text.isNull() ? QString(QLatin1String("")) : text;
}

AppError clauseError(const QString &path, const QString &reason)
{
    return AppError(
        QStringLiteral("不能读取条文数据库 %1：%2").arg(QDir::toNativeSeparators(path), reason));
}

} // namespace

ChooserContent chooserContent(int gridColumn)
{
    // Any other column gets empty content, with neither headings nor entries.
    switch (gridColumn) {
    case ColBldgConstitute:
        return vocabulary(
            QStringLiteral("房屋组成部分"),
            {QStringLiteral("地基基础"), QStringLiteral("承重结构"), QStringLiteral("围护结构")});
    case ColComponentName:
        return vocabulary(QStringLiteral("构件名称"),
                          {QStringLiteral("地基"), QStringLiteral("基础"), QStringLiteral("柱"),
                           QStringLiteral("墙段"), QStringLiteral("主梁"), QStringLiteral("屋架"),
                           QStringLiteral("次梁"), QStringLiteral("板"),
                           QStringLiteral("围护构件")});
    case ColComponentStructure:
        return vocabulary(QStringLiteral("构件结构"),
                          {QStringLiteral("地基"), QStringLiteral("基础"), QStringLiteral("砌体"),
                           QStringLiteral("混凝土"), QStringLiteral("木结构"),
                           QStringLiteral("钢结构"), QStringLiteral("简易结构")});
    // No entries here: the clause list depends on the row, not on the column alone.
    case ColCorrespondingFileItem: {
        ChooserContent content;
        content.columns = {{QStringLiteral("序号"), 60}, {QStringLiteral("条文"), 1000}};
        return content;
    }
    default:
        return {};
    }
}

QString choiceText(int gridColumn, const ChooserEntry &entry)
{
    // A clause entry puts its caption in the cell, a vocabulary entry its text.
    return gridColumn == ColCorrespondingFileItem ? entry.caption : entry.text;
}

QString clauseDatabasePath()
{
    return appState().resourcePath(QStringLiteral("Resource/ApprStandar.mdb"));
}

QList<ChooserEntry> lookUpClauses(const QString &part, const QString &structure,
                                  const QString &databasePath)
{
    // Plainer than SQLite's "unable to open database file".
    if (!QFileInfo(databasePath).isFile())
        throw clauseError(databasePath, QStringLiteral("文件不存在。"));

    QList<ChooserEntry> entries;
    try {
        const sql::Connection clauses = sql::Connection::openSqlite(
            databasePath, QStringLiteral("clauses"), QStringLiteral("QSQLITE_OPEN_READONLY"),
            QStringLiteral("打开"));
        // LIKE with bound values, so a plain text matches itself and any % or _ in it acts as a
        // wildcard.
        sql::Statement s(clauses.database(),
                         QStringLiteral("select No, FileItem from ApprStandar where Part like "
                                        ":MainFileNo and Struct like :MainFileNo1"),
                         QStringLiteral("查询"));
        // An empty part or structure binds as '', which matches only empty columns; NULL would
        // match no row at all.
        QSqlQuery &query = s.run({{QStringLiteral("MainFileNo"), bindable(part)},
                                  {QStringLiteral("MainFileNo1"), bindable(structure)}});
        while (query.next())
            entries.append({query.value(0).toString(), query.value(1).toString()});
        s.checkRead();
    } catch (const AppError &e) {
        // Every AppError from opening, querying or reading is rethrown with the database path in
        // front of its message.
        throw clauseError(databasePath, e.message());
    }
    return entries;
}

} // namespace assess
