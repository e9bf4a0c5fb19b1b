/*
 * Loads the clause list shipped as a resource once and filters it for the choosers. Ground signs
 * are picked by clause prefix, member signs by part and by the words each kind is named by, and a
 * single sign by its number. readSigns parses the resource on the first call to signs(), and every
 * other function reads that cached list, so a resource that cannot be opened leaves them all
 * returning nothing.
 */
#include "Signs2016.h"

#include <QFile>
#include <QStringList>

#include <algorithm>

namespace grading2016 {

namespace {

QList<Sign> readSigns()
{
    QFile file(QStringLiteral(":/assess/grading-2016-clauses.tsv"));
    QList<Sign> out;
    // A resource that cannot be opened gives an empty list, which signs() then keeps for the life
    // of the process.
    if (!file.open(QIODevice::ReadOnly)) return out;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (qsizetype i = 1; i < lines.size(); ++i) { // the first line names the columns
        // Trimming the line also drops a CRLF's \r. Rows with fewer than four fields are skipped,
        // extra fields are ignored, and the columns map in order to part, members, number and
        // text.
        const QStringList f = lines.at(i).trimmed().split(QLatin1Char('\t'));
        if (f.size() < 4) continue;
        const Sign s{f.at(0), f.at(1), f.at(2), f.at(3)};
        // The list names one item twice (for two member groups); offer it once.
        if (std::none_of(out.cbegin(), out.cend(),
                         [&](const Sign &o) { return o.number == s.number && o.part == s.part; }))
            out << s;
    }
    return out;
}

// The words by which the list names members of the kind.
QStringList wordsOf(Kind kind)
{
    switch (kind) {
    case InteriorColumn:
    case EdgeColumn:
    case CornerColumn:
        return {QStringLiteral("柱")};
    case Wall:
        return {QStringLiteral("墙")};
    case RoofTruss:
        return {QStringLiteral("屋架")};
    case InteriorMainBeam:
    case EdgeMainBeam:
        // Main and secondary beams both match the plain word for beam, so an item naming beams
        // applies to either rank.
        return {QStringLiteral("梁"), QStringLiteral("主梁")};
    case SecondaryBeam:
        return {QStringLiteral("梁"), QStringLiteral("檩条"), QStringLiteral("搁栅")};
    case Slab:
        return {QStringLiteral("板")};
    default:
        return {};
    }
}

// An item that names no particular member (构件、连接, 各类构件 …) applies to every kind.
bool namesAMember(const QString &members)
{
    static const QStringList words{
        QStringLiteral("柱"),   QStringLiteral("墙"),   QStringLiteral("梁"), QStringLiteral("板"),
        QStringLiteral("屋架"), QStringLiteral("檩条"), QStringLiteral("拱")};
    return std::any_of(words.cbegin(), words.cend(),
                       [&](const QString &w) { return members.contains(w); });
}

} // namespace

const QList<Sign> &signs()
{
    static const QList<Sign> list = readSigns();
    return list;
}

QList<Sign> groundSigns(bool tall)
{
    const QString clause = tall ? QStringLiteral("4.2.2-") : QStringLiteral("4.2.1-");
    QList<Sign> out;
    for (const Sign &s : signs())
        if (s.number.startsWith(clause)) out << s;
    return out;
}

QList<Sign> memberSigns(const QString &material, std::optional<Kind> kind)
{
    QList<Sign> out;
    for (const Sign &s : signs()) {
        // With no kind only foundation items are offered, and the material is ignored.
        if (!kind) {
            if (s.part == QLatin1String("基础")) out << s;
            continue;
        }
        if (s.part == QLatin1String("地基") || s.part == QLatin1String("基础")) continue;
        if (!material.isEmpty() && s.part != material) continue;
        const QStringList words = wordsOf(*kind);
        // Enclosure takes every item of its material. Any other kind takes items that name no
        // member at all, or that contain one of its words.
        const bool applies = *kind == Enclosure || !namesAMember(s.members) ||
                             std::any_of(words.cbegin(), words.cend(),
                                         [&](const QString &w) { return s.members.contains(w); });
        if (applies) out << s;
    }
    return out;
}

std::optional<Sign> signOf(const QString &number)
{
    for (const Sign &s : signs())
        if (s.number == number) return s;
    return std::nullopt;
}

} // namespace grading2016
