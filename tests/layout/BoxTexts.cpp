#include "BoxTexts.h"

#include "DrawSetup.h"

#include <QStringList>

namespace {

int between(std::mt19937 &random, int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(random);
}

const QStringList &pools()
{
    static const QStringList all{
        // Chinese of the reports
        QStringLiteral("房屋安全鉴定报告委托人电话日期地址产权用途建造年份结构类型建筑面积平面"
                       "形式层数性质证编号备注目的情况损坏原因分析结论处理建议检测员单位技术负"
                       "责签章墙体梁柱楼板基础裂缝倾斜沉降钢筋混凝土砖木屋面渗漏维修加固拆除"),
        // Latin letters, digits and ASCII marks, including pairs that kern or join
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789   "
                       ".,;:-()/%fiflffAVWAToTyLT"),
        // Korean
        QStringLiteral("한국어안전감정보고서건물주택균열기초벽체지붕누수보강철거가나다라마바사"),
        // Chinese and full-width punctuation, opening and closing; kana with a combining mark
        // and a variation selector, which join the character before them
        QStringLiteral("，。、；：？！（）［］｛｝「」『』《》〈〉【】〔〕〖〗“”‘’…．—～·㎡①"
                       "か\u3099は\u309A葛\uFE00"),
    };
    return all;
}

} // namespace

BoxCase randomBoxCase(std::mt19937 &random)
{
    BoxCase c;
    c.dpi = between(random, 72, 600);
    c.clientWidth = between(random, 30, 95);
    c.budget = between(random, 0, 2) == 0 ? between(random, 5, 80) : 49;
    // One pool alone, or a mix in runs of a few characters.
    const int kind = between(random, 0, 4);
    const int length = between(random, 1, 300);
    int pool = kind < 4 ? kind : 0;
    while (c.text.size() < length) {
        if (kind == 3)
            pool = between(random, 0, 2) == 0 ? 0 : 3; // words between the marks
        else if (kind == 4 && between(random, 0, 3) == 0)
            pool = between(random, 0, 3);
        if (between(random, 0, 120) == 0) {
            c.text += QStringLiteral("\r\n");
            continue;
        }
        const QString &chars = pools().at(pool);
        c.text += chars.at(between(random, 0, int(chars.size()) - 1));
    }
    return c;
}

int boxClipWidth(int dpi, int clientWidth)
{
    const double left = 15 * MMToInch;
    const int tableWidth = 42 + 2 * clientWidth;
    return nearestInt(dpi * (left + (tableWidth - 1) * MMToInch)) -
           nearestInt(dpi * (left + 1 * MMToInch));
}
