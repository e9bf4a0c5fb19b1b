#pragma once

#include "Assessment2016.h"

// Worked example D of the 2016 method as a report holds it: three storeys of two interior
// columns, ten walls and ten slabs on a foundation of ten; the interior column at C-4 of storey 1
// is dangerous and carried up to storeys 2 and 3 (the house is C, R = 6.29 %).
inline grading2016::Assessment exampleDReport()
{
    using namespace grading2016;
    Assessment a;
    a.storeys = 3;
    a.foundationTotal = 10;
    for (int layer = 1; layer <= 3; ++layer) {
        KindTotals t{};
        t[InteriorColumn] = 2;
        t[Wall] = 10;
        t[Slab] = 10;
        a.totals.insert(layer, t);
    }
    ListedMember m;
    m.layer = 1;
    m.kind = InteriorColumn;
    m.position = QStringLiteral("C-4");
    m.material = QStringLiteral("混凝土");
    m.signs = QStringList{QStringLiteral("5.4.3-4")};
    m.state = QStringLiteral("柱身出现贯通的水平裂缝，混凝土压碎");
    a.members << m;
    return a;
}
