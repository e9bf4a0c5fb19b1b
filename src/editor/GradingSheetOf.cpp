/*
 * Turns a graded 2016 assessment into the texts of the printed grading sheet. gradingSheetOf fills
 * the ground stage, then either the direct-method lines or the layer table, then the result and
 * the member list. The layer table and carried members come from tableEvaluation, which re-grades
 * the house without the ground verdict when the ground alone decided it, so the layers still show
 * their counts. The result line always follows the report's own evaluation. gradingSheetOfStored
 * reads the stored data and grades it before building the sheet.
 */
#include "GradingSheetOf.h"

#include "Signs2016.h"

#include <algorithm>

using namespace grading2016;

namespace {

// "total/dangerous", with the carried ones on a line of their own; empty for a kind the layer
// does not have.
QString countCell(qint64 total, qint64 dangerous, qint64 carried)
{
    // A kind with neither members nor dangerous ones leaves its cell blank; e.g. total 12,
    // dangerous 3, carried 1 gives "12/3" then "传递1" on a second line.
    if (total == 0 && dangerous == 0) return {};
    QString cell = QStringLiteral("%1/%2").arg(total).arg(dangerous);
    if (carried > 0) cell += QStringLiteral("\n传递%1").arg(carried);
    return cell;
}

QString weightText(int tenths)
{
    // Weights are kept in tenths: 15 prints as "1.5", 10 as "1.0".
    return QStringLiteral("%1.%2").arg(tenths / 10).arg(tenths % 10);
}

// The evaluation the layer table shows: the report's own, or, when the ground decided before
// the layers were counted, the layers counted as if it had not (they are printed all the same).
Evaluation tableEvaluation(const Assessment &a, const Evaluation &e)
{
    // Only a ground-decided house is re-graded; otherwise the report's evaluation is shown as it
    // is.
    if (!(e.house && e.house->byGround)) return e;
    Assessment layersOnly = a;
    layersOnly.groundDangerous = false;
    layersOnly.direct = false;
    // The empty area string is passed because direct is switched off, so the building area is not
    // needed here.
    return evaluate(layersOnly, QString());
}

GradingSheet::Layer layerOf(const Assessment &a, const Evaluation &t, int layer)
{
    GradingSheet::Layer row;
    row.name = layerName(layer);
    // Layer 0 is the foundation: its count goes in the first cell and every kind's cell stays
    // blank; other layers leave the foundation cell blank instead.
    if (layer == 0) {
        row.cells << countCell(a.foundationTotal, t.foundationDangerous, 0);
        for (int k = 0; k < KindCount; ++k)
            row.cells << QString();
    } else {
        row.cells << QString();
        const KindTotals dangerous = t.dangerous.value(layer, KindTotals{});
        const KindTotals carried = t.carriedCounts.value(layer, KindTotals{});
        for (int k = 0; k < KindCount; ++k) {
            const auto i = std::size_t(k);
            row.cells << countCell(a.total(layer, Kind(k)), dangerous.at(i), carried.at(i));
        }
    }
    // Ratio and grade are filled only when the layers decided the grade; the layer is found by its
    // name.
    if (t.house && !t.house->byGround) {
        for (const LayerResult &r : t.house->layers) {
            if (r.name != row.name) continue;
            row.ratio = r.ratio.percent();
            row.grade = textOf(r.grade);
        }
    }
    return row;
}

// t: the evaluation the table shows (tableEvaluation).
void fillLayers(GradingSheet &s, const Assessment &a, const Evaluation &e, const Evaluation &t)
{
    s.kinds << QStringLiteral("基础构件");
    s.weights << weightText(FoundationWeight);
    for (int k = 0; k < KindCount; ++k) {
        s.kinds << nameOf(Kind(k));
        s.weights << weightText(weightOf(Kind(k)));
    }
    for (int layer : a.layers())
        s.layers << layerOf(a, t, layer);
    // The whole-house ratio is printed only when the evaluation has one.
    if (t.house && t.house->whole) s.whole = t.house->whole->percent();
    QStringList notes{QStringLiteral("表中为“构件总数/危险构件数”，“传递n”为其中由下层传递的危险"
                                     "构件数（6.3.3）；比值为加权危险构件数占加权构件总数的百"
                                     "分比。")};
    if (e.house && e.house->byGround)
        notes << QStringLiteral("地基处于危险状态，房屋已直接评为D级，本表不改变评定结果。");
    // This note appears only when the re-graded table fails while the report's own grading did
    // not.
    if (t.problem && !e.problem)
        notes << QStringLiteral("本表不能计算：%1").arg(t.problem->message);
    s.tableNote = notes.join(QLatin1Char('\n'));
}

void fillDirect(GradingSheet &s, const Assessment &a, const Evaluation &e)
{
    s.direct << QStringLiteral("直接评定（6.2.4，适用于不超过两层、传力路径简单的房屋）");
    s.direct << QStringLiteral("危险构件影响面积：%1 ㎡").arg(a.affectedArea.trimmed());
    // With no area typed, the sheet says the report's building-area total is used.
    s.direct << (a.buildingArea.trimmed().isEmpty()
                     ? QStringLiteral("建筑面积：按报告的建筑面积合计")
                     : QStringLiteral("建筑面积：%1 ㎡").arg(a.buildingArea.trimmed()));
    if (e.direct)
        s.direct
            << QStringLiteral("危险构件影响面积占建筑面积的 %1%").arg(e.direct->share.percent());
}

void fillResult(GradingSheet &s, const Evaluation &e)
{
    if (e.problem) {
        s.grade = QStringLiteral("不能评定：%1").arg(e.problem->message);
        return;
    }
    HouseResult named;
    // A ground verdict wins over the direct method; the layers' result is used when no direct
    // result exists.
    if (e.house && (e.house->byGround || !e.direct)) {
        named = *e.house;
    } else if (e.direct) {
        named.grade = e.direct->grade;
        named.rule = QStringLiteral("直接评定：危险构件影响面积占建筑面积的 %1%（0 为A级，不超过"
                                    "5% 为B级，不超过25% 为C级，超过25% 为D级）")
                         .arg(e.direct->share.percent());
    } else {
        s.grade = QStringLiteral("未评定");
        return;
    }
    s.rule = named.rule;
    s.grade = named.gradeText();
    s.meaning = meaningOf(named.grade);
}

// Bottom up, as the layers are listed; a layer outside the house last.
int orderOf(const QList<int> &layers, int layer)
{
    const qsizetype i = layers.indexOf(layer);
    // A layer missing from the house's list gets the list's size, so it sorts after every listed
    // layer.
    return i < 0 ? int(layers.size()) : int(i);
}

GradingSheet::Member listedRow(const ListedMember &m)
{
    GradingSheet::Member row;
    row.layer = layerName(m.layer);
    if (m.layer == 0)
        row.kind = m.carries ? QStringLiteral("基础构件（承托%1）").arg(nameOf(*m.carries))
                             : QStringLiteral("基础构件");
    else
        row.kind = nameOf(m.kind);
    row.position = m.position;
    row.material = m.material;
    row.signs = m.signs.join(QStringLiteral("、"));
    row.state = m.state;
    // Layers skipped above this member are appended to its state text.
    if (!m.skipped.isEmpty())
        row.state += QStringLiteral("（上部此处无构件、不传递的层：%1）")
                         .arg(m.skipped.join(QStringLiteral("、")));
    return row;
}

void fillMembers(GradingSheet &s, const Assessment &a, const Evaluation &t)
{
    struct Ordered
    {
        int order;
        GradingSheet::Member member;
    };
    const QList<int> layers = a.layers();
    QList<Ordered> rows;
    for (const ListedMember &m : a.members)
        rows << Ordered{orderOf(layers, m.layer), listedRow(m)};
    // Carried members come from the table evaluation, so they are listed even when the ground
    // decided the grade.
    for (const CarriedRow &c : t.carried) {
        GradingSheet::Member row;
        row.layer = layerName(c.layer);
        row.kind = nameOf(c.kind);
        row.position = c.position;
        row.signs = QStringLiteral("6.3.3");
        row.state = QStringLiteral("由下层传递");
        rows << Ordered{orderOf(layers, c.layer), row};
    }
    // The stable sort keeps entry order inside a layer, with typed members before the carried ones
    // added after them.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Ordered &x, const Ordered &y) { return x.order < y.order; });
    for (const Ordered &o : std::as_const(rows))
        s.members << o.member;
}

} // namespace

GradingSheet gradingSheetOf(const Assessment &a, const Evaluation &e,
                            const QHash<QString, QString> &clauseTexts)
{
    GradingSheet s;
    s.groundVerdict = a.groundDangerous ? QStringLiteral("危险") : QStringLiteral("非危险");
    for (const QString &clause : a.groundSigns) {
        // The shipped clause list names every sign the chooser offers.
        QString text = clauseTexts.value(clause);
        // A clause with no text in the given list falls back to the sign's own text; if neither
        // exists it prints alone.
        if (text.isEmpty())
            if (const std::optional<grading2016::Sign> sign = grading2016::signOf(clause))
                text = sign->text;
        s.groundSigns << GradingSheet::Sign{clause, text};
    }
    s.groundNote = a.groundNote;
    const Evaluation t = tableEvaluation(a, e);
    // The direct method replaces the layer table; the result and members are filled in either
    // case.
    if (a.direct)
        fillDirect(s, a, e);
    else
        fillLayers(s, a, e, t);
    fillResult(s, e);
    fillMembers(s, a, t);
    return s;
}

std::optional<GradingSheet> gradingSheetOfStored(const reportgrading::Grading &grading,
                                                 const QString &areaSum,
                                                 const QHash<QString, QString> &clauseTexts)
{
    // A report graded by any other method has no such sheet.
    if (grading.method != reportgrading::Method2016) return std::nullopt;
    // Empty stored data stands for an assessment with nothing typed yet, which is still graded and
    // printed.
    const Assessment a = grading.data.isEmpty() ? Assessment() : fromJson(grading.data);
    return gradingSheetOf(a, evaluate(a, areaSum), clauseTexts);
}
