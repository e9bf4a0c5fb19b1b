#include "CalcuRow.h"

namespace calcudata {

const QStringList &calcuHeadings()
{
    // Column 1 is "份", not "分", as on the printed forms.
    static const QStringList headings = {QStringLiteral("部位编号"), QStringLiteral("房屋组成部份"),
                                         QStringLiteral("构件名称"), QStringLiteral("构件结构"),
                                         QStringLiteral("构件总数"), QStringLiteral("危险构件数"),
                                         QStringLiteral("对应条文")};
    return headings;
}

} // namespace calcudata
