#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// The house's danger grade by the 2016 method: the ground first, then the members layer by
// layer and the house as a whole, and the direct method for small houses. Pure functions:
// nothing here touches a window or the database. Ratios are kept as exact fractions of whole
// numbers (the weights are tenths, so both sides are counted in tenths) and compared with their
// bounds in whole numbers, so no rounding ever moves a bound.
namespace grading2016 {

// The member kinds of a storey, in the order of the standard's formula.
enum Kind
{
    InteriorColumn,   // 中柱 3.5
    EdgeColumn,       // 边柱 2.7
    CornerColumn,     // 角柱 1.8
    Wall,             // 墙体 2.7
    RoofTruss,        // 屋架 1.9
    InteriorMainBeam, // 中梁 1.9
    EdgeMainBeam,     // 边梁 1.4
    SecondaryBeam,    // 次梁 1.0
    Slab,             // 楼（屋）面板 1.0
    Enclosure,        // 围护结构承重构件 1.0
    KindCount
};

// The kind's weight in tenths (35 for 3.5); the foundation weighs FoundationWeight.
int weightOf(Kind kind);
constexpr int FoundationWeight = 35;
// The kind as the standard names it.
QString nameOf(Kind kind);
// Columns of every kind and walls stand on one another: a dangerous one below makes the one
// above at the same place count as dangerous.
bool isVertical(Kind kind);

struct Count
{
    qint64 total = 0;
    qint64 dangerous = 0;
};

// A storey above ground (F, numbered from 1) or below it (B, numbered from 1 downwards).
struct Storey
{
    bool basement = false;
    int number = 1;
    std::array<Count, KindCount> counts{};
};
// "第2层", "地下第1层"
QString nameOf(const Storey &storey);

struct House
{
    bool groundDangerous = false;
    Count foundation;      // the foundation members (one layer)
    QList<Storey> storeys; // every layer but the foundation, in any order
};

enum class LayerGrade
{
    Au,
    Bu,
    Cu,
    Du
};
QString textOf(LayerGrade grade); // "Au" … "Du"

// An exact share: numerator / denominator, both in tenths of weighted members.
struct Ratio
{
    qint64 numerator = 0;
    qint64 denominator = 1;
    // The share in per cent with two decimals, a half rounded up: "1.37".
    QString percent() const;
};

// A layer's grade from its ratio: 0 → Au; below 5 % → Bu; below 25 % → Cu; else Du.
LayerGrade layerGradeOf(const Ratio &r);

struct LayerResult
{
    QString name; // "地基基础" or nameOf(storey)
    Ratio ratio;
    LayerGrade grade = LayerGrade::Au;
};

struct HouseResult
{
    char grade = 'A';           // 'A' … 'D'
    bool byGround = false;      // the ground decided (stage 1)
    std::optional<Ratio> whole; // R; none when the ground decided
    QList<LayerResult> layers;  // the foundation first, then basements and storeys upwards
    int duLayers = 0;
    QString rule; // the rule that decided, in words
    // The grade with its meaning: "C级（局部危房）".
    QString gradeText() const;
    // The lines of the result box, as the user reads and prints them.
    QStringList lines() const;
};

// The grade of the house. Refuses (AppError, naming the layer and kind) a negative count, a
// dangerous count above its total, a foundation without members, a storey without members and
// a house without storeys: nothing is graded then.
HouseResult grade(const House &house);

// The meaning of a house grade (6.1.4).
QString meaningOf(char grade);

// A dangerous member as the report lists it. Where one stands is told by its layer and its
// position (an axis or place, e.g. "C-4"); the layer is the foundation when `storey` is none.
struct DangerousMember
{
    std::optional<Storey> storey; // its layer (counts unused); none for the foundation
    Kind kind = Wall;             // its kind (a foundation member has none of its own)
    QString position;
    // For a dangerous foundation member: the vertical member it carries, whose kind is carried
    // up from the first storey; none when it carries no vertical member.
    std::optional<Kind> carries;
    // Storeys above where nothing stands at this position ("2", "B1" as nameOf gives): the
    // user's say; the carry-up skips them.
    QStringList skipped;
};

// A member counted as dangerous because one below it is (6.3.3).
struct CarriedMember
{
    Storey storey; // its layer (counts unused)
    Kind kind = Wall;
    QString position;
};

// The members the carry-up makes dangerous on the storeys above each dangerous vertical member
// (one per storey and position: two dangerous members at one place carry one), and the house
// with them added to its dangerous counts. A member listed as dangerous itself is not carried
// again. Refuses (AppError) a storey whose carried and listed members of a kind come to more than
// its total.
struct Carried
{
    QList<CarriedMember> members;
    House house;
};
Carried carryUp(const House &house, const QList<DangerousMember> &dangerous);

// The direct method (6.2.4) for houses of at most two storeys: the area that dangerous members
// affect over the building area, both decimal texts (m²). 0 → A; up to 5 % → B; up to 25 % → C;
// above → D (the upper bounds count to the lower grade). Refuses a text that is no decimal
// number, a negative area, an affected area above the building area and a building area of 0.
struct DirectResult
{
    char grade = 'A';
    Ratio share; // affected / building area, in the areas' smallest decimal unit
    QStringList lines() const;
};
DirectResult gradeDirect(const QString &affectedArea, const QString &buildingArea);

} // namespace grading2016
