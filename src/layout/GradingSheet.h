#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What the page "房屋危险性鉴定计算表" prints for a report graded by the 2016 method, as plain
// texts: the editor fills it from the report's grading data, the layout only places it.
struct GradingSheet
{
    // A clause and what it says (the text may be empty when it is not known).
    struct Sign
    {
        QString clause; // "4.2.1-4"
        QString text;
    };

    // One layer of the layer table: a cell per kind of `kinds`, "total/dangerous" with the
    // carried members noted on a line of their own; empty where the layer has none of the kind.
    struct Layer
    {
        QString name; // "地基基础", "第1层"
        QStringList cells;
        QString ratio; // Rf or Rsi in per cent, two decimals: "7.95"
        QString grade; // "Au" … "Du"
    };

    // A dangerous member of the list; one carried up from below says so in its state.
    struct Member
    {
        QString layer;
        QString kind;
        QString position;
        QString material;
        QString signs; // clause numbers
        QString state;
    };

    // Stage 1: the ground.
    QString groundVerdict; // "非危险" or "危险"
    QList<Sign> groundSigns;
    QString groundNote;

    // Stage 2 by layers: the kinds (column heads) with their weights, the layers bottom up and
    // the whole ratio R in per cent. A note under the table when it has something to say.
    QStringList kinds;
    QStringList weights;
    QList<Layer> layers;
    QString whole; // "6.29"; empty when there is none
    QString tableNote;

    // The direct method's lines, printed instead of the layer table when it graded the house.
    QStringList direct;

    QString rule;    // the rule that decided
    QString grade;   // "C级（局部危房）", or why the house could not be graded
    QString meaning; // what the grade means

    QList<Member> members;
};
