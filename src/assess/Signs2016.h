#pragma once

#include "Grading2016.h"

#include <QList>
#include <QString>

#include <optional>

// The signs of the 2016 method that make the ground or a member dangerous, as the choosers
// offer them: the clause list the program ships.
namespace grading2016 {

struct Sign
{
    QString part;    // 地基, 基础, 砌体, 混凝土, 木, 钢
    QString members; // the members it applies to, as the list says ("墙、柱")
    QString number;  // "5.3.3-2"
    QString text;
};

const QList<Sign> &signs();
// Stage 1: 4.2.1 for houses of up to six storeys and 24 m, 4.2.2 for taller ones.
QList<Sign> groundSigns(bool tall);
// A member's signs: a foundation member's (no kind), or those of its material that apply to its
// kind (a load-bearing enclosure member takes every item of its material). No material: all of
// the kind's.
QList<Sign> memberSigns(const QString &material, std::optional<Kind> kind);
// The sign with the number, if the list has it.
std::optional<Sign> signOf(const QString &number);

} // namespace grading2016
