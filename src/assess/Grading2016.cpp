/*
 * Grades a house's danger from counts of members. It checks the counts, then turns each layer into
 * an exact weighted fraction of dangerous members over all members: the foundation first, then
 * every storey sorted from the deepest basement upwards. From those fractions it grades each layer
 * and the whole house, and it records in words the rule that decided. When dangerous members are
 * listed one by one, carryUp runs before grade: it adds the vertical members above each dangerous
 * one to a copy of the house, so the counts that grade receives already include them. gradeDirect
 * works apart from the others, on two typed areas instead of counts, and every bound anywhere is
 * tested by multiplying whole numbers, never by dividing.
 */
#include "Grading2016.h"

#include "AppError.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace grading2016 {

namespace {

// One row per Kind, looked up by the enum's value, so the rows of the table must stay in the order
// of the Kind enum.
struct KindFacts
{
    const char *name;
    int weight; // tenths
    bool vertical;
};

const std::array<KindFacts, KindCount> &facts()
{
    static const std::array<KindFacts, KindCount> table{{
        {"中柱", 35, true},
        {"边柱", 27, true},
        {"角柱", 18, true},
        {"墙体", 27, true},
        {"屋架", 19, false},
        {"中梁", 19, false},
        {"边梁", 14, false},
        {"次梁", 10, false},
        {"楼（屋）面板", 10, false},
        {"围护结构承重构件", 10, false},
    }};
    return table;
}

// Where a layer stands: basements below the storeys above ground, the deepest lowest.
int elevationOf(const Storey &s)
{
    // Basement 2 gives -2 and sits below basement 1 at -1, which sits below storey 1 at 1.
    return s.basement ? -s.number : s.number;
}

bool sameStorey(const Storey &a, const Storey &b)
{
    return a.basement == b.basement && a.number == b.number;
}

QString shortNameOf(const Storey &s)
{
    // The short form that DangerousMember::skipped is compared with, such as "B1" for a basement
    // or "2" for a storey.
    return s.basement ? QStringLiteral("B%1").arg(s.number) : QString::number(s.number);
}

// Equal counts pass, because every member of the kind may be dangerous; where puts the layer and
// kind into the message.
void checkCount(const Count &c, const QString &where)
{
    if (c.total < 0 || c.dangerous < 0)
        throw AppError(QStringLiteral("%1的构件数不能是负数。").arg(where));
    if (c.dangerous > c.total)
        throw AppError(QStringLiteral("%1：危险构件数 %2 大于构件总数 %3。")
                           .arg(where)
                           .arg(c.dangerous)
                           .arg(c.total));
}

// Sums weight times count over every kind on both sides, so the ratio stays in tenths. Example: 2
// dangerous of 10 interior columns plus 0 of 20 slabs give 70 / (350 + 200) = 70/550.
Ratio ratioOf(const Storey &s)
{
    Ratio r{0, 0};
    for (int k = 0; k < KindCount; ++k) {
        r.numerator += weightOf(Kind(k)) * s.counts.at(std::size_t(k)).dangerous;
        r.denominator += weightOf(Kind(k)) * s.counts.at(std::size_t(k)).total;
    }
    return r;
}

// Runs before any grading, so a bad count is refused before a partial result exists. A storey
// passes when any of its kinds has members; kinds with a zero total add nothing to the ratio.
void checkHouse(const House &house)
{
    checkCount(house.foundation, QStringLiteral("地基基础"));
    if (house.foundation.total == 0)
        throw AppError(QStringLiteral("地基基础没有构件：请填写基础构件的总数。"));
    if (house.storeys.isEmpty())
        throw AppError(QStringLiteral("房屋没有楼层：请至少填写一层的构件。"));
    for (const Storey &s : house.storeys) {
        if (!s.basement && s.number < 1) throw AppError(QStringLiteral("楼层的层号应从 1 开始。"));
        qint64 total = 0;
        for (int k = 0; k < KindCount; ++k) {
            checkCount(s.counts.at(std::size_t(k)),
                       QStringLiteral("%1的%2").arg(nameOf(s), nameOf(Kind(k))));
            total += s.counts.at(std::size_t(k)).total;
        }
        if (total == 0)
            throw AppError(QStringLiteral("%1没有构件：请填写该层各类构件的总数，或删去该层。")
                               .arg(nameOf(s)));
    }
}

// Sorts a copy taken by value, so the House keeps its own order; stable_sort keeps storeys at the
// same level in the order they were given.
QList<Storey> ordered(QList<Storey> storeys)
{
    std::stable_sort(storeys.begin(), storeys.end(), [](const Storey &a, const Storey &b) {
        return elevationOf(a) < elevationOf(b);
    });
    return storeys;
}

// Words the rule behind a grade already chosen; A and B need no further test. For C and D it
// repeats the bounds that grade used. Under 5 % only Du layers can make C; under 25 % the Du count
// is weighed against a third of the layers; at 25 % or more the share alone made D.
QString houseRule(char grade, const Ratio &r, int du, int layers)
{
    const QString share = QStringLiteral("R＝%1%").arg(r.percent());
    switch (grade) {
    case 'A':
        return QStringLiteral("R＝0，没有危险构件，评为A级");
    case 'B':
        return QStringLiteral("0＜%1＜5%，没有Du级的层，评为B级").arg(share);
    default:
        break;
    }
    if (r.numerator * 20 < r.denominator)
        return QStringLiteral("0＜%1＜5%，但有 %2 层为Du级，评为C级").arg(share).arg(du);
    if (r.numerator * 4 < r.denominator)
        return QStringLiteral("5%≤%1＜25%，Du级的层有 %2 层，%3（F+B+f）/3＝%4/3，评为%5级")
            .arg(share)
            .arg(du)
            .arg(grade == 'C' ? QStringLiteral("不多于") : QStringLiteral("多于"))
            .arg(layers)
            .arg(QLatin1Char(grade));
    return QStringLiteral("%1≥25%，评为D级").arg(share);
}

// A decimal text as a whole number of 10^-scale units; false when it is none.
bool readDecimal(const QString &text, int scale, qint64 *units)
{
    // At most twelve integer and six fraction digits, with no sign or exponent, so a negative area
    // fails here. The fraction is padded to scale digits and joined to the integer part: with
    // scale 6, "12.5" becomes 12500000 and "3" becomes 3000000.
    static const QRegularExpression decimal(QStringLiteral("^(\\d{1,12})(?:\\.(\\d{1,6}))?$"));
    const QRegularExpressionMatch m = decimal.match(text.trimmed());
    if (!m.hasMatch()) return false;
    QString fraction = m.captured(2);
    fraction = fraction.leftJustified(scale, QLatin1Char('0'));
    *units = (m.captured(1) + fraction).toLongLong();
    return true;
}

} // namespace

int weightOf(Kind kind)
{
    return facts().at(std::size_t(kind)).weight;
}

QString nameOf(Kind kind)
{
    return QString::fromUtf8(facts().at(std::size_t(kind)).name);
}

bool isVertical(Kind kind)
{
    return facts().at(std::size_t(kind)).vertical;
}

QString nameOf(const Storey &storey)
{
    return storey.basement ? QStringLiteral("地下第%1层").arg(storey.number)
                           : QStringLiteral("第%1层").arg(storey.number);
}

QString textOf(LayerGrade grade)
{
    static const char *const names[] = {"Au", "Bu", "Cu", "Du"};
    // Looked up by the enum's value, so the names must stay in LayerGrade's order.
    return QLatin1String(names[int(grade)]);
}

QString Ratio::percent() const
{
    // A zero or negative denominator prints 0.00 instead of being divided by.
    if (denominator <= 0) return QStringLiteral("0.00");
    // Hundredths of a per cent, a half rounded up.
    const qint64 hundredths = (numerator * 20000 + denominator) / (2 * denominator);
    // Adding the denominator before dividing by twice it rounds a half up: 1/73 gives (20000 + 73)
    // / 146 = 137, shown as "1.37". The remainder is padded with zeros, so 5 hundredths show as
    // "0.05".
    return QStringLiteral("%1.%2")
        .arg(hundredths / 100)
        .arg(hundredths % 100, 2, 10, QLatin1Char('0'));
}

// n*20 < d means under 5 % and n*4 < d means under 25 %. Exactly 5 % (5/100) fails the first test,
// since 100 < 100 is false, and so grades Cu.
LayerGrade layerGradeOf(const Ratio &r)
{
    if (r.numerator == 0) return LayerGrade::Au;
    if (r.numerator * 20 < r.denominator) return LayerGrade::Bu;
    if (r.numerator * 4 < r.denominator) return LayerGrade::Cu;
    return LayerGrade::Du;
}

QString meaningOf(char grade)
{
    switch (grade) {
    case 'A':
        return QStringLiteral("无危险构件，房屋结构能满足安全使用要求");
    case 'B':
        return QStringLiteral("个别结构构件评定为危险构件，但不影响主体结构安全，基本能满足安全"
                              "使用要求");
    case 'C':
        return QStringLiteral("部分承重结构不能满足安全使用要求，房屋局部处于危险状态，构成局部"
                              "危房");
    default:
        return QStringLiteral("承重结构已不能满足安全使用要求，房屋整体处于危险状态，构成整幢"
                              "危房");
    }
}

QString HouseResult::gradeText() const
{
    // Looked up by grade - 'A', so grade must be one of 'A' to 'D'.
    static const char *const named[] = {"安全", "基本安全", "局部危房", "整幢危房"};
    return QStringLiteral("%1级（%2）")
        .arg(QString(QLatin1Char(grade)), QString::fromUtf8(named[grade - 'A']));
}

QStringList HouseResult::lines() const
{
    QStringList out{byGround ? QStringLiteral("第一阶段 地基：危险")
                             : QStringLiteral("第一阶段 地基：非危险")};
    // grade puts the foundation first, so entry 0 is labelled Rf and every later entry is a storey
    // labelled Rs.
    for (int i = 0; i < layers.size(); ++i) {
        const LayerResult &l = layers.at(i);
        out << QStringLiteral("%1：%2＝%3%，%4")
                   .arg(l.name, i == 0 ? QStringLiteral("Rf") : QStringLiteral("Rs"),
                        l.ratio.percent(), textOf(l.grade));
    }
    // whole is empty when the ground decided; only the stage line, the rule and the grade are
    // printed then.
    if (whole) out << QStringLiteral("整体结构：R＝%1%").arg(whole->percent());
    out << rule;
    out << QStringLiteral("综上所述，该房屋的危险性等级为%1").arg(gradeText());
    return out;
}

HouseResult grade(const House &house)
{
    HouseResult result;
    // A dangerous ground gives D before the counts are checked, so such a house needs no counts
    // entered.
    if (house.groundDangerous) {
        result.grade = 'D';
        result.byGround = true;
        result.rule = QStringLiteral("地基处于危险状态，房屋直接评为D级");
        return result;
    }
    checkHouse(house);
    // The foundation counts as one layer weighted FoundationWeight, in the same tenths as the
    // storeys, so the two can be summed.
    const Ratio foundation{FoundationWeight * house.foundation.dangerous,
                           FoundationWeight * house.foundation.total};
    result.layers << LayerResult{QStringLiteral("地基基础"), foundation, layerGradeOf(foundation)};
    // R for the whole house sums the numerators and the denominators of all layers; it is not a
    // mean of the layer percentages.
    Ratio whole = foundation;
    for (const Storey &s : ordered(house.storeys)) {
        const Ratio r = ratioOf(s);
        result.layers << LayerResult{nameOf(s), r, layerGradeOf(r)};
        whole.numerator += r.numerator;
        whole.denominator += r.denominator;
    }
    for (const LayerResult &l : std::as_const(result.layers))
        result.duLayers += l.grade == LayerGrade::Du ? 1 : 0;
    result.whole = whole;
    // f = 1: a house has one foundation layer.
    const int layers = int(house.storeys.size()) + 1;
    // Example: three storeys make layers 4. With R between 5 % and 25 %, one Du layer gives 3 ≤ 4
    // and C, while two give 6 > 4 and D. Under 5 %, any Du layer raises B to C.
    if (whole.numerator == 0)
        result.grade = 'A';
    else if (whole.numerator * 20 < whole.denominator)
        result.grade = result.duLayers > 0 ? 'C' : 'B';
    else if (whole.numerator * 4 < whole.denominator)
        result.grade = 3 * result.duLayers <= layers ? 'C' : 'D';
    else
        result.grade = 'D';
    result.rule = houseRule(result.grade, whole, result.duLayers, layers);
    return result;
}

// out.house starts as a copy of the input, and only its dangerous counts grow.
Carried carryUp(const House &house, const QList<DangerousMember> &dangerous)
{
    Carried out{{}, house};
    const QList<Storey> storeys = ordered(house.storeys);
    // Where a member of a kind stands, as one key: looked up, never searched for (a tall house
    // may list thousands of members).
    const auto keyOf = [](const Storey &s, Kind k, const QString &position) {
        // A kind's value is below KindCount (10), so level * 10 + kind is distinct for each level
        // and kind: walls in basement 1 give -7 and walls on storey 1 give 13.
        return qMakePair(elevationOf(s) * int(KindCount) + int(k), position);
    };
    // Seeded with every listed member that has a storey, so a member already listed as dangerous
    // is not carried onto again. Foundation members get no key here, because they have no storey.
    QSet<QPair<int, QString>> taken;
    for (const DangerousMember &m : dangerous)
        if (m.storey) taken.insert(keyOf(*m.storey, m.kind, m.position));
    for (const DangerousMember &m : dangerous) {
        // A storey member carries its own kind; a foundation member carries the kind in carries,
        // and carries nothing when that is empty.
        const std::optional<Kind> kind = m.storey ? std::optional<Kind>(m.kind) : m.carries;
        if (!kind || !isVertical(*kind)) continue;
        for (const Storey &s : storeys) {
            // Only storeys strictly above the member are reached. A foundation member has no
            // storey, so every storey counts as above it, basements included.
            if (m.storey && elevationOf(s) <= elevationOf(*m.storey)) continue;
            const bool skip =
                std::any_of(m.skipped.cbegin(), m.skipped.cend(), [&](const QString &n) {
                    return n == shortNameOf(s) || n == nameOf(s);
                });
            if (skip) continue;
            const auto key = keyOf(s, *kind, m.position);
            if (taken.contains(key)) continue; // listed itself, or carried already
            taken.insert(key);
            out.members << CarriedMember{s, *kind, m.position};
        }
    }
    // Adds the carried members to the copy's counts. The check after each increment names the
    // storey, kind and position whose total was exceeded.
    for (const CarriedMember &c : std::as_const(out.members)) {
        for (Storey &s : out.house.storeys) {
            if (!sameStorey(s, c.storey)) continue;
            Count &count = s.counts[std::size_t(c.kind)];
            ++count.dangerous;
            if (count.dangerous > count.total)
                throw AppError(QStringLiteral("%1的%2：由下层传递的危险构件（位置 %3）使危险构件"
                                              "多于构件总数 %4。该层此处没有%2时，请在这个危险"
                                              "构件上注明跳过该层。")
                                   .arg(nameOf(s), nameOf(c.kind), c.position)
                                   .arg(count.total));
        }
    }
    return out;
}

QStringList DirectResult::lines() const
{
    return {QStringLiteral("直接评定（适用于不超过两层、传力路径简单的房屋）"),
            QStringLiteral("危险构件影响面积占建筑面积的 %1%").arg(share.percent()),
            QStringLiteral("综上所述，该房屋的危险性等级为%1级").arg(QLatin1Char(grade))};
}

DirectResult gradeDirect(const QString &affectedArea, const QString &buildingArea)
{
    constexpr int Scale = 6;
    qint64 affected = 0;
    qint64 building = 0;
    if (!readDecimal(affectedArea, Scale, &affected))
        throw AppError(QStringLiteral("危险构件影响面积“%1”不是数（可带最多六位小数，不能为负）。")
                           .arg(affectedArea));
    if (!readDecimal(buildingArea, Scale, &building))
        throw AppError(
            QStringLiteral("建筑面积“%1”不是数（可带最多六位小数，不能为负）。").arg(buildingArea));
    // A building area of zero is refused before any comparison, and an affected area above it is
    // refused, so the share never passes 100 %.
    if (building == 0) throw AppError(QStringLiteral("建筑面积为 0，不能直接评定。"));
    if (affected > building)
        throw AppError(QStringLiteral("危险构件影响面积 %1 ㎡ 大于建筑面积 %2 ㎡。")
                           .arg(affectedArea.trimmed(), buildingArea.trimmed()));
    DirectResult r;
    // Both areas are in millionths of a square metre, so the share is exact. An affected area of
    // "5" over a building area of "100" is 5000000 / 100000000, and 5000000 * 20 equals 100000000,
    // so exactly 5 % grades B.
    r.share = {affected, building};
    // The upper bounds belong to the lower grade here.
    if (affected == 0)
        r.grade = 'A';
    else if (affected * 20 <= building)
        r.grade = 'B';
    else if (affected * 4 <= building)
        r.grade = 'C';
    else
        r.grade = 'D';
    return r;
}

} // namespace grading2016
