/*
 * Stores, reads back and grades a house assessment under the 2016 standard. toJson and fromJson
 * keep an Assessment as compact JSON, with member kinds written as short symbols and totals keyed
 * by layer number. evaluate turns it into an Evaluation in stages: a dangerous ground grades at
 * once, and a direct grading uses the areas alone. Otherwise listed members are counted by layer
 * and kind, the carry-up adds members carried to other layers, the counts are checked against the
 * totals, and the house is graded. Layer 0 is the foundation, negative layers are basements and
 * positive ones storeys; the first Problem found ends the evaluation.
 */
#include "Assessment2016.h"

#include "AppError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace grading2016 {

namespace {

// symbolOf indexes this by the Kind value, so the order must follow Kind; the symbols are stored
// in the JSON, so changing one makes older data unreadable.
const std::array<const char *, KindCount> Symbols{"pc",  "sc",  "cc", "w", "rt",
                                                  "pmb", "smb", "sb", "s", "sm"};

// For example, -2 becomes basement 2 and 3 becomes storey 3; callers keep layer 0 out.
Storey storeyOf(int layer)
{
    Storey s;
    s.basement = layer < 0;
    s.number = layer < 0 ? -layer : layer;
    return s;
}

int layerOf(const Storey &s)
{
    return s.basement ? -s.number : s.number;
}

QJsonArray arrayOf(const QStringList &list)
{
    return QJsonArray::fromStringList(list);
}

QStringList listOf(const QJsonValue &v)
{
    QStringList out;
    // A missing or non-array value gives an empty list, and an element that is not a string reads
    // as an empty string.
    for (const QJsonValue e : v.toArray())
        out << e.toString();
    return out;
}

QJsonObject memberJson(const ListedMember &m)
{
    QJsonObject o{{QStringLiteral("layer"), m.layer},
                  {QStringLiteral("kind"), symbolOf(m.kind)},
                  {QStringLiteral("position"), m.position},
                  {QStringLiteral("material"), m.material},
                  {QStringLiteral("signs"), arrayOf(m.signs)},
                  {QStringLiteral("state"), m.state},
                  {QStringLiteral("skipped"), arrayOf(m.skipped)}};
    // carries is written only when set, and memberFrom reads it only when the key is present, so
    // an empty carry survives a round trip.
    if (m.carries) o.insert(QStringLiteral("carries"), symbolOf(*m.carries));
    return o;
}

Kind kindFrom(const QJsonValue &v)
{
    const int k = kindOfSymbol(v.toString());
    // An unknown symbol aborts the whole fromJson rather than dropping the member.
    if (k < 0) throw AppError(QStringLiteral("构件类别“%1”不认识。").arg(v.toString()));
    return Kind(k);
}

ListedMember memberFrom(const QJsonObject &o)
{
    ListedMember m;
    m.layer = o.value(QStringLiteral("layer")).toInt();
    m.kind = kindFrom(o.value(QStringLiteral("kind")));
    m.position = o.value(QStringLiteral("position")).toString();
    m.material = o.value(QStringLiteral("material")).toString();
    m.signs = listOf(o.value(QStringLiteral("signs")));
    m.state = o.value(QStringLiteral("state")).toString();
    m.skipped = listOf(o.value(QStringLiteral("skipped")));
    if (o.contains(QStringLiteral("carries")))
        m.carries = kindFrom(o.value(QStringLiteral("carries")));
    return m;
}

QJsonObject totalsJson(const QMap<int, KindTotals> &totals)
{
    QJsonObject out;
    for (auto it = totals.cbegin(); it != totals.cend(); ++it) {
        QJsonArray row;
        // JSON numbers are doubles, so each count is stored as one, and the layer key is its
        // decimal text, for example "-1".
        for (qint64 n : it.value())
            row.append(double(n));
        out.insert(QString::number(it.key()), row);
    }
    return out;
}

QMap<int, KindTotals> totalsFrom(const QJsonObject &o)
{
    QMap<int, KindTotals> out;
    for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
        bool ok = false;
        const int layer = it.key().toInt(&ok);
        const QJsonArray row = it.value().toArray();
        // Each row must be keyed by a nonzero integer and have exactly KindCount entries; the
        // foundation's total is kept separately, outside this map.
        if (!ok || layer == 0 || row.size() != KindCount)
            throw AppError(QStringLiteral("各层构件数的记录不完整。"));
        KindTotals t{};
        for (int k = 0; k < KindCount; ++k)
            t[std::size_t(k)] = qint64(row.at(k).toDouble());
        out.insert(layer, t);
    }
    return out;
}

// The listed members counted by layer and kind, refusing a member on no counted layer.
std::optional<Problem> countListed(const Assessment &a, Evaluation &e)
{
    const QList<int> layers = a.layers();
    for (int i = 0; i < a.members.size(); ++i) {
        const ListedMember &m = a.members.at(i);
        // With 1 basement and 3 storeys the layers are 0, -1, 1, 2, 3, so a member on layer 4 is
        // refused. The message counts members from 1, while the index in the Problem counts from
        // 0.
        if (!layers.contains(m.layer))
            return Problem{QStringLiteral("第 %1 个危险构件在“%2”，该层不在房屋的层数之内。")
                               .arg(i + 1)
                               .arg(layerName(m.layer)),
                           m.layer, -1, i};
        // Foundation members are counted together whatever their kind.
        if (m.layer == 0)
            ++e.foundationDangerous;
        else
            ++e.dangerous[m.layer][std::size_t(m.kind)];
    }
    return std::nullopt;
}

// The carry-up (6.3.3) on the counted layers; its members join the dangerous counts.
void carry(const Assessment &a, Evaluation &e)
{
    House house;
    QList<DangerousMember> listed;
    for (int layer : a.layers())
        if (layer != 0) house.storeys << storeyOf(layer);
    for (const ListedMember &m : a.members) {
        DangerousMember d;
        if (m.layer != 0) d.storey = storeyOf(m.layer);
        d.kind = m.kind;
        d.position = m.position;
        d.carries = m.carries;
        d.skipped = m.skipped;
        listed << d;
    }
    // Totals are checked below, with the carried members named; here they only must not stop.
    for (Storey &s : house.storeys)
        for (Count &c : s.counts)
            c.total = std::numeric_limits<qint64>::max();
    // Each carried member is added both to the dangerous count and to carriedCounts, so
    // checkCounts can say how many came from below.
    for (const CarriedMember &c : carryUp(house, listed).members) {
        const int layer = layerOf(c.storey);
        e.carried << CarriedRow{layer, c.kind, c.position};
        ++e.dangerous[layer][std::size_t(c.kind)];
        ++e.carriedCounts[layer][std::size_t(c.kind)];
    }
}

std::optional<Problem> checkCounts(const Assessment &a, const Evaluation &e)
{
    // The foundation needs a positive total even when none of its members is dangerous.
    if (a.foundationTotal <= 0)
        return Problem{QStringLiteral("地基基础没有构件：请填写基础构件的总数。"), 0, -1, -1};
    if (e.foundationDangerous > a.foundationTotal)
        return Problem{QStringLiteral("地基基础：危险构件 %1 个，多于基础构件总数 %2。")
                           .arg(e.foundationDangerous)
                           .arg(a.foundationTotal),
                       0, -1, -1};
    for (int layer : a.layers()) {
        if (layer == 0) continue;
        qint64 sum = 0;
        for (int k = 0; k < KindCount; ++k) {
            const qint64 total = a.total(layer, Kind(k));
            // A layer with no dangerous members reads as all zeros through value().
            const qint64 dangerous = e.dangerous.value(layer).at(std::size_t(k));
            const qint64 carried = e.carriedCounts.value(layer).at(std::size_t(k));
            sum += total;
            if (dangerous <= total) continue;
            const QString where = QStringLiteral("%1的%2").arg(layerName(layer), nameOf(Kind(k)));
            // For example, a total of 4 with 3 listed and 2 carried gives 5 > 4; the message names
            // the 2 carried and points to marking the skip on the lower member.
            return Problem{carried > 0 ? QStringLiteral("%1：危险构件 %2 个（其中由下层传递 %3 "
                                                        "个），多于构件总数 %4。该层此处没有该构件"
                                                        "时，请在下层的危险构件上注明跳过该层。")
                                             .arg(where)
                                             .arg(dangerous)
                                             .arg(carried)
                                             .arg(total)
                                       : QStringLiteral("%1：危险构件 %2 个，多于构件总数 %3。")
                                             .arg(where)
                                             .arg(dangerous)
                                             .arg(total),
                           layer, k, -1};
        }
        // This is checked after the kinds, so an over-count on an empty layer is reported before
        // the missing totals.
        if (sum == 0)
            return Problem{
                QStringLiteral("%1没有构件：请填写该层各类构件的总数。").arg(layerName(layer)),
                layer, -1, -1};
    }
    return std::nullopt;
}

House houseOf(const Assessment &a, const Evaluation &e)
{
    House h;
    h.groundDangerous = a.groundDangerous;
    h.foundation = {a.foundationTotal, e.foundationDangerous};
    for (int layer : a.layers()) {
        if (layer == 0) continue;
        Storey s = storeyOf(layer);
        for (int k = 0; k < KindCount; ++k)
            s.counts[std::size_t(k)] = {a.total(layer, Kind(k)),
                                        e.dangerous.value(layer).at(std::size_t(k))};
        h.storeys << s;
    }
    return h;
}

} // namespace

QString layerName(int layer)
{
    return layer == 0 ? QStringLiteral("地基基础") : nameOf(storeyOf(layer));
}

QString layerShortName(int layer)
{
    if (layer == 0) return QStringLiteral("基础");
    // For example, -2 gives "B2", 3 gives "3" and 0 gives the foundation's name.
    return layer < 0 ? QStringLiteral("B%1").arg(-layer) : QString::number(layer);
}

const QStringList &materials()
{
    static const QStringList list{QStringLiteral("砌体"), QStringLiteral("混凝土"),
                                  QStringLiteral("木"), QStringLiteral("钢")};
    return list;
}

QString symbolOf(Kind kind)
{
    return QString::fromLatin1(Symbols.at(std::size_t(kind)));
}

int kindOfSymbol(const QString &symbol)
{
    for (int k = 0; k < KindCount; ++k)
        if (symbol == QLatin1String(Symbols.at(std::size_t(k)))) return k;
    // -1 stands for an unknown symbol; callers test for it before converting it to Kind.
    return -1;
}

QString memberKey(const ListedMember &m)
{
    // For example, layer 2, symbol "w" and position "A" give "2|w|A". Foundation members always
    // get "fd", so their kind does not enter the key.
    const QString kind = m.layer == 0 ? QStringLiteral("fd") : symbolOf(m.kind);
    return QStringLiteral("%1|%2|%3").arg(m.layer).arg(kind, m.position);
}

QString memberLabel(const QString &key)
{
    const int first = key.indexOf(QLatin1Char('|'));
    // Only the first two bars split the key, so a position containing '|' stays whole.
    const int second = first < 0 ? -1 : key.indexOf(QLatin1Char('|'), first + 1);
    if (second < 0) return key;
    bool ok = false;
    const int layer = key.left(first).toInt(&ok);
    const QString symbol = key.mid(first + 1, second - first - 1);
    const QString position = key.mid(second + 1);
    const int kind = kindOfSymbol(symbol);
    // Any key whose layer and symbol do not agree (fd only on layer 0, a known kind elsewhere) is
    // shown as it stands.
    if (!ok || (layer == 0) != (symbol == QLatin1String("fd")) || (layer != 0 && kind < 0))
        return key;
    QStringList parts{layerName(layer)};
    if (layer != 0) parts << nameOf(Kind(kind));
    if (!position.isEmpty()) parts << position;
    return parts.join(QStringLiteral(" · "));
}

bool ListedMember::operator==(const ListedMember &o) const
{
    return layer == o.layer && kind == o.kind && position == o.position && material == o.material &&
           signs == o.signs && state == o.state && carries == o.carries && skipped == o.skipped;
}

bool Assessment::operator==(const Assessment &o) const
{
    return groundDangerous == o.groundDangerous && groundSigns == o.groundSigns &&
           groundNote == o.groundNote && height == o.height && basements == o.basements &&
           storeys == o.storeys && foundationTotal == o.foundationTotal && totals == o.totals &&
           members == o.members && direct == o.direct && affectedArea == o.affectedArea &&
           buildingArea == o.buildingArea;
}

QList<int> Assessment::layers() const
{
    QList<int> out{0};
    // Basements come deepest first: 2 basements and 3 storeys give 0, -2, -1, 1, 2, 3.
    for (int b = basements; b >= 1; --b)
        out << -b;
    for (int s = 1; s <= storeys; ++s)
        out << s;
    return out;
}

qint64 Assessment::total(int layer, Kind kind) const
{
    const auto it = totals.constFind(layer);
    // A layer missing from totals counts as 0 for every kind.
    return it == totals.cend() ? 0 : it->at(std::size_t(kind));
}

bool Assessment::isTall() const
{
    bool ok = false;
    const double h = height.trimmed().toDouble(&ok);
    // More than 6 storeys, or a height over 24; a height that does not parse leaves only the
    // storey count to decide, and basements are not counted.
    return storeys > 6 || (ok && h > 24);
}

QByteArray toJson(const Assessment &a)
{
    QJsonArray members;
    for (const ListedMember &m : a.members)
        members.append(memberJson(m));
    const QJsonObject o{
        {QStringLiteral("ground"), QJsonObject{{QStringLiteral("dangerous"), a.groundDangerous},
                                               {QStringLiteral("signs"), arrayOf(a.groundSigns)},
                                               {QStringLiteral("note"), a.groundNote}}},
        {QStringLiteral("height"), a.height},
        {QStringLiteral("basements"), a.basements},
        {QStringLiteral("storeys"), a.storeys},
        {QStringLiteral("foundation"), double(a.foundationTotal)},
        {QStringLiteral("totals"), totalsJson(a.totals)},
        {QStringLiteral("members"), members},
        {QStringLiteral("direct"), QJsonObject{{QStringLiteral("on"), a.direct},
                                               {QStringLiteral("affected"), a.affectedArea},
                                               {QStringLiteral("area"), a.buildingArea}}}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

Assessment fromJson(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw AppError(QStringLiteral("2016标准的评定数据已损坏：%1。").arg(error.errorString()));
    const QJsonObject o = doc.object();
    Assessment a;
    const QJsonObject ground = o.value(QStringLiteral("ground")).toObject();
    a.groundDangerous = ground.value(QStringLiteral("dangerous")).toBool();
    a.groundSigns = listOf(ground.value(QStringLiteral("signs")));
    a.groundNote = ground.value(QStringLiteral("note")).toString();
    a.height = o.value(QStringLiteral("height")).toString();
    // Out-of-range values are clamped: basements to 0..99, storeys to 1..199, and a missing storey
    // count reads as 1.
    a.basements = qBound(0, o.value(QStringLiteral("basements")).toInt(), 99);
    a.storeys = qBound(1, o.value(QStringLiteral("storeys")).toInt(1), 199);
    a.foundationTotal = qint64(o.value(QStringLiteral("foundation")).toDouble());
    a.totals = totalsFrom(o.value(QStringLiteral("totals")).toObject());
    for (const QJsonValue m : o.value(QStringLiteral("members")).toArray())
        a.members << memberFrom(m.toObject());
    const QJsonObject direct = o.value(QStringLiteral("direct")).toObject();
    a.direct = direct.value(QStringLiteral("on")).toBool();
    a.affectedArea = direct.value(QStringLiteral("affected")).toString();
    a.buildingArea = direct.value(QStringLiteral("area")).toString();
    return a;
}

char Evaluation::grade() const
{
    // The direct grade wins unless the house was graded by its ground; with neither result the
    // grade is 0.
    if (direct && !(house && house->byGround)) return direct->grade;
    return house ? house->grade : char(0);
}

QString Evaluation::gradeText() const
{
    HouseResult named;
    named.grade = grade();
    // The grade's wording is taken from HouseResult; no grade gives empty text.
    return named.grade ? named.gradeText() : QString();
}

QStringList Evaluation::lines() const
{
    if (problem) return {QStringLiteral("不能评定：%1").arg(problem->message)};
    if (house && house->byGround) return house->lines();
    QStringList out;
    if (direct) {
        // A direct grading is listed after a line stating the foundation stage as not dangerous.
        out << QStringLiteral("第一阶段 地基：非危险") << direct->lines();
        return out;
    }
    return house ? house->lines() : out;
}

Evaluation evaluate(const Assessment &a, const QString &areaSum)
{
    Evaluation e;
    // A dangerous ground grades the house at once, skipping the direct grading and every count.
    if (a.groundDangerous) {
        House h;
        h.groundDangerous = true;
        e.house = grade(h);
        return e;
    }
    try {
        if (a.direct && a.allowsDirect()) {
            // A blank building area falls back to areaSum; an AppError from the grading becomes
            // the problem.
            e.direct = gradeDirect(a.affectedArea,
                                   a.buildingArea.trimmed().isEmpty() ? areaSum : a.buildingArea);
            return e;
        }
    } catch (const AppError &error) {
        e.problem = Problem{error.message(), 0, -1, -1};
        return e;
    }
    // A direct grading asked for on a house that does not allow one is refused rather than
    // silently graded by counts.
    if (a.direct && !a.allowsDirect()) {
        e.problem =
            Problem{QStringLiteral("直接评定只用于不超过两层的房屋（含地下室）。"), 0, -1, -1};
        return e;
    }
    e.problem = countListed(a, e);
    if (e.problem) return e;
    // The carry-up runs after the listed members are counted and before the check, because carried
    // members count against each layer's totals.
    carry(a, e);
    e.problem = checkCounts(a, e);
    if (e.problem) return e;
    e.house = grade(houseOf(a, e));
    return e;
}

} // namespace grading2016
