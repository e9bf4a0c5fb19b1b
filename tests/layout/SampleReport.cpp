/*
 * Builds one fixed, fully filled set of report entries that the layout tests, the page renderer
 * and the fuzzers draw from, so every run lays out the same pages. The long fields hold line feeds
 * and full-width punctuation, so the form's boxes wrap over several lines and the line breaks are
 * exercised.
 */
#include "SampleReport.h"

// Returns a new value each call, so a caller may change its fields (the number, the circumstances,
// the sheet) without touching what later calls return.
ReportEntries sampleReportEntries()
{
    ReportEntries e;
    e.number = QStringLiteral("鉴字(2004)第0123号");
    e.client = QStringLiteral("杭州市西湖区文新街道办事处");
    e.linkPhone = QStringLiteral("0571-88812345");
    e.trustDate = QDate(2004, 3, 1);
    e.address = QStringLiteral("西湖区文一西路128号3幢");
    e.owner = QStringLiteral("王建国");
    e.purpose = QStringLiteral("住宅");
    e.buildYear = QStringLiteral("1978");
    e.structure = QStringLiteral("砖混结构");
    e.areaSum = QStringLiteral("1256.80");
    e.planeShape = QStringLiteral("矩形");
    e.storeys = QStringLiteral("5");
    e.ownership = QStringLiteral("私有");
    e.certificate = QStringLiteral("杭房权证西字第0012345号");
    e.note = QStringLiteral("底层沿街部分改作商铺使用");
    e.appraisalPurpose = QStringLiteral("房屋安全性鉴定");
    // Line breaks here are plain "\n"; page files store them as "\r\n", as the bytes checked in
    // pageFileBytes show.
    e.circumstances = QStringLiteral(
        "该房屋为五层砖混结构住宅，建于1978年，建筑面积约1256.80㎡。现场查勘情况如下：\n"
        "1、地基基础：房屋整体无明显不均匀沉降，室外散水局部开裂，基础未见明显损坏。\n"
        "2、承重结构：底层②~④轴纵墙多处出现斜向裂缝，最大缝宽约2mm；三层楼面预制板板缝开裂，"
        "个别板底钢筋外露锈蚀；屋面圈梁局部混凝土剥落。\n"
        "3、围护结构：外墙粉刷层局部空鼓脱落，部分木窗腐朽变形，屋面防水层老化渗漏。");
    e.damageCause = QStringLiteral(
        "房屋建造年代较早，材料老化；屋面长期渗漏导致构件受潮锈蚀；底层改作商铺时拆除部分隔墙，"
        "削弱了结构整体性。");
    e.conclusion = QStringLiteral("根据《危险房屋鉴定标准》，该房屋评定为B级，结构基本满足正"
                                  "常使用要求，个别构件处于危险状态。");
    e.advice = QStringLiteral("1、对开裂墙体进行压力灌浆加固；\n2、更换锈蚀预制板并修复圈"
                              "梁；\n3、重做屋面防水层，定期检查。");
    e.appraisalUnit = QStringLiteral("杭州市房屋安全鉴定所");
    e.appraiser = QStringLiteral("李明");
    e.assessor = QStringLiteral("张华");
    e.authorizer = QStringLiteral("陈伟");
    e.appraisalDate = QDate(2004, 3, 5);
    e.inspectors = QStringLiteral("李明、赵强");
    return e;
}
