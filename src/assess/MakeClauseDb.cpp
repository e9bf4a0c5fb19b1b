// Build-time tool: writes the clause database (table ApprStandar) from the clause list.
// Usage: make_clause_db <clauses.tsv> <ApprStandar.mdb>
// The database is written beside the target and renamed over it only when complete.

#include "Chooser.h"
#include "ReportStore.h"
#include "Sql.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QSqlDatabase>
#include <QTextStream>

#include <cstdio>

namespace {

// One row of the clause list with each field trimmed; each field is written unchanged to the
// column of the same meaning.
struct Clause
{
    QString part, structure, no, item;
};

// Reports bad input or a failed file step; main prints its message and exits with 1, as it does
// for an AppError from the database layer.
class Failure
{
public:
    explicit Failure(QString text) : message(std::move(text)) {}
    QString message;
};

// The texts the chooser offers in the given grid column; a clause row whose part or structure is
// not among them is refused.
QSet<QString> vocabulary(int gridColumn)
{
    QSet<QString> words;
    for (const assess::ChooserEntry &e : assess::chooserContent(gridColumn).entries)
        words.insert(e.text);
    return words;
}

QList<Clause> readClauses(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(path + QStringLiteral(": ") + file.errorString());
    // The file is read whole as UTF-8 and split on newlines. A CRLF line's trailing \r is chopped
    // further down, and the header is compared trimmed.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    const QString header = QStringLiteral("Part\tStruct\tNo\tFileItem");
    if (lines.isEmpty() || lines.first().trimmed() != header)
        throw Failure(path + QStringLiteral(": the first line must be the header ") + header);

    // A clause the chooser can never reach is a typo in the list.
    const QSet<QString> parts = vocabulary(assess::ColBldgConstitute);
    const QSet<QString> structures = vocabulary(assess::ColComponentStructure);
    QSet<QString> keys;
    QList<Clause> clauses;
    // Starts after the header; i + 1 is the line number, counted from 1, that error messages show.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        // Blank lines are skipped rather than refused, so a newline at the end of the file does no
        // harm.
        if (line.trimmed().isEmpty()) continue;
        const QString where = QStringLiteral("%1:%2: ").arg(path).arg(i + 1);
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() != 4) throw Failure(where + QStringLiteral("expected 4 tab-separated fields"));
        const Clause c{f[0].trimmed(), f[1].trimmed(), f[2].trimmed(), f[3].trimmed()};
        if (!parts.contains(c.part))
            throw Failure(where + QStringLiteral("unknown part ") + c.part);
        if (!structures.contains(c.structure))
            throw Failure(where + QStringLiteral("unknown structure ") + c.structure);
        // The number is stored in a report's CalcuData.correspondingFileItem.
        if (c.no.isEmpty() || sql::textLength(c.no) > reportstore::CalcuTextLimit)
            throw Failure(where + QStringLiteral("clause number empty or too long"));
        if (c.item.isEmpty()) throw Failure(where + QStringLiteral("clause text empty"));
        // Part, structure and number together must be unique, so one number may appear under
        // another part or structure. A tab can join them because no field holds a tab after the
        // split.
        const QString key = c.part + QLatin1Char('\t') + c.structure + QLatin1Char('\t') + c.no;
        if (keys.contains(key)) throw Failure(where + QStringLiteral("duplicate clause ") + c.no);
        keys.insert(key);
        clauses.append(c);
    }
    // A list with only the header is refused, so the tool never writes an empty table.
    if (clauses.isEmpty()) throw Failure(path + QStringLiteral(": no clauses"));
    return clauses;
}

void writeDatabase(const QString &path, const QList<Clause> &clauses)
{
    const sql::Connection out = sql::Connection::openSqlite(path, QStringLiteral("out"));
    const QSqlDatabase db = out.database();
    sql::exec(db, QStringLiteral("Create Table ApprStandar (Part varchar(20), "
                                 "Struct varchar(20), No varchar(20), FileItem TEXT)"));
    // All rows are inserted inside one transaction, committed after the last row.
    sql::Transaction tx(db);
    sql::Statement insert(db, QStringLiteral("Insert into ApprStandar (Part, Struct, No, FileItem) "
                                             "values (:Part, :Struct, :No, :FileItem)"));
    for (const Clause &c : clauses) {
        insert.setDoing(c.no);
        insert.run({{QStringLiteral("Part"), c.part},
                    {QStringLiteral("Struct"), c.structure},
                    {QStringLiteral("No"), c.no},
                    {QStringLiteral("FileItem"), c.item}});
    }
    tx.commit();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: make_clause_db <clauses.tsv> <ApprStandar.mdb>\n");
        return 2;
    }
    const QString &target = args.at(2);
    const QString temp = target + QStringLiteral(".part");
    try {
        const QList<Clause> clauses = readClauses(args.at(1));
        // A leftover .part file from an earlier failed run is removed first, so the table is
        // created in a fresh file.
        QFile::remove(temp);
        writeDatabase(temp, clauses);
        // rename(2) replaces the old file in one step; QFile::rename would refuse.
        if (std::rename(QFile::encodeName(temp).constData(),
                        QFile::encodeName(target).constData()) != 0)
            throw Failure(temp + QStringLiteral(": cannot rename to ") + target);
        std::printf("%s: %d clauses\n", QFile::encodeName(target).constData(), int(clauses.size()));
        return 0;
    } catch (const Failure &f) {
        // Each failure path deletes the partial file; a wrong argument count exits 2, and a
        // failure of input or database exits 1.
        QFile::remove(temp);
        std::fprintf(stderr, "make_clause_db: %s\n", f.message.toLocal8Bit().constData());
        return 1;
    } catch (const AppError &e) {
        QFile::remove(temp);
        std::fprintf(stderr, "make_clause_db: %s\n", e.what());
        return 1;
    }
}
