#pragma once

#include "Grading2016.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// What a report holds for its grading by the 2016 method, as the user typed it, and what it
// comes to. A plain value: the window edits it, the store keeps it as JSON, layout prints it.
namespace grading2016 {

// Layers by number: 0 the foundation, n > 0 the storey n above ground, -n the basement n.
QString layerName(int layer);      // "地基基础", "第2层", "地下第1层"
QString layerShortName(int layer); // "基础", "2", "B1": what a member's skipped storeys say

// The materials a dangerous member can be of, as the clause list names them.
const QStringList &materials(); // 砌体, 混凝土, 木, 钢
// The kind's short symbol in stored data ("pc" …), and back; -1 when unknown.
QString symbolOf(Kind kind);
int kindOfSymbol(const QString &symbol);

// A dangerous member as the report lists it (chapter 7: where, what it is, its state).
struct ListedMember
{
    int layer = 1;     // 0 for a foundation member
    Kind kind = Wall;  // unused on the foundation
    QString position;  // axis or place, e.g. "C-4"
    QString material;  // one of materials(), or empty
    QStringList signs; // clause numbers, "5.3.3-2"
    QString state;     // a short description
    // A foundation member: the vertical member above it, carried up from the first storey.
    std::optional<Kind> carries;
    QStringList skipped; // storeys above with nothing at this position (layerShortName)
    bool operator==(const ListedMember &o) const;
};

// What a photo stores to say which listed member it shows: "layer|kind|position" (the kind's
// symbol; "0|fd|…" for a foundation member), and what the page and print show of it:
// "第2层 · 墙体 · C-4". A key that reads as no member shows as it stands.
QString memberKey(const ListedMember &m);
QString memberLabel(const QString &key);

using KindTotals = std::array<qint64, KindCount>;

struct Assessment
{
    bool groundDangerous = false;
    QStringList groundSigns; // clause numbers of stage 1
    QString groundNote;
    QString height; // m, as typed; picks 4.2.1 or 4.2.2
    int basements = 0;
    int storeys = 1;
    qint64 foundationTotal = 0;
    // Typed totals by layer; layers outside basements/storeys are kept but not counted.
    QMap<int, KindTotals> totals;
    QList<ListedMember> members;
    bool direct = false;  // the direct method (6.2.4)
    QString affectedArea; // m²
    QString buildingArea; // m²; empty: the report's area sum
    bool operator==(const Assessment &o) const;
    bool operator!=(const Assessment &o) const { return !(*this == o); }

    // The layers counted, bottom up: 0, -B … -1, 1 … F.
    QList<int> layers() const;
    qint64 total(int layer, Kind kind) const; // a storey's typed total of the kind
    bool isTall() const;                      // over 24 m or over six storeys: 4.2.2
    bool allowsDirect() const { return basements + storeys <= 2; }
};

// Stored form; read back by fromJson, which refuses (AppError) text that is not such a value.
QByteArray toJson(const Assessment &a);
Assessment fromJson(const QByteArray &json);

// A member the carry-up made dangerous, by layer number.
struct CarriedRow
{
    int layer = 1;
    Kind kind = Wall;
    QString position;
    bool operator==(const CarriedRow &o) const
    {
        return layer == o.layer && kind == o.kind && position == o.position;
    }
};

// Where an input error is: a layer and a kind (-1: the foundation's members or the layer as a
// whole), or a listed member (its index).
struct Problem
{
    QString message;
    int layer = 0;
    int kind = -1;
    int member = -1;
};

struct Evaluation
{
    std::optional<HouseResult> house;
    std::optional<DirectResult> direct;
    std::optional<Problem> problem; // when it cannot be graded
    QList<CarriedRow> carried;
    // Dangerous counts by layer and kind (-1 the foundation) with the carried ones, and how
    // many of them were carried.
    QMap<int, KindTotals> dangerous;
    QMap<int, KindTotals> carriedCounts;
    qint64 foundationDangerous = 0;
    char grade() const;        // 'A' … 'D'; 0 when not graded
    QString gradeText() const; // "C级（局部危房）"; empty when not graded
    QStringList lines() const;
};

// Grades the report's data; `areaSum` is the report's building area for the direct method when
// none is typed. Never throws: input errors come back as the problem.
Evaluation evaluate(const Assessment &a, const QString &areaSum);

} // namespace grading2016
