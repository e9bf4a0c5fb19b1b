/*
 * Builds a sample report database from the fixed Samples table. write creates a fresh database
 * under a unique temporary name, inserts every sample in one transaction, then renames the file
 * onto the wanted path; the temporary file is removed whenever a step after its creation throws.
 * insertReport turns each sample into a ProjectTab row, with several fields derived from the
 * sample and the page defaults appended, and then stores its calculation table. makeAtFirstStart
 * runs write only when the config names no opened file and the Data folder holds no .had file.
 */
#include "SampleYear.h"

#include "AppError.h"
#include "CalcuRow.h"
#include "DangerGrade.h"
#include "FileReason.h"
#include "IniFile.h"
#include "PageSettings.h"
#include "ReportDatabase.h"
#include "ReportStore.h"
#include "Sql.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>

namespace {

// One row of a sample's calculation table: the building part, the component, how many there are
// and how many of them are dangerous.
struct Member
{
    const char *part;
    const char *name;
    int total;
    int dangerous;
};

// The data one sample report is made from; a dwelling or trade area of 0 is stored as null, and
// members becomes the report's calculation table.
struct Sample
{
    const char *fileNo;
    const char *client;
    const char *address;
    const char *owner;
    const char *purpose;
    const char *buildYear;
    const char *structure;
    double dwelling;
    double trade;
    const char *layers;
    const char *appraiser;
    const char *date;
    const char *circumstances;
    const char *cause;
    const char *advice;
    std::initializer_list<Member> members;
};

// Twelve reports, inserted in this order; each file number must be unique, since it also keys the
// calculation rows saved for the report.
const Sample Samples[] = {
    {"JD2024-001",
     "杭州市西湖区文新街道办事处",
     "西湖区文一西路128号3幢",
     "王建国",
     "住宅",
     "1978",
     "砖混结构",
     1256.8,
     0,
     "5",
     "李明",
     "2024-01-15",
     "底层纵墙多处斜向裂缝，最大缝宽约2mm；三层预制板板缝开裂。",
     "建造年代较早，材料老化；屋面渗漏致构件受潮锈蚀。",
     "1、对开裂墙体压力灌浆加固；\n2、更换锈蚀预制板。",
     {{"地基基础", "基础", 10, 0},
      {"承重结构", "柱", 20, 3},
      {"承重结构", "墙段", 40, 2},
      {"承重结构", "板", 50, 5},
      {"围护结构", "围护构件", 30, 6}}},
    {"JD2024-002",
     "杭州市上城区房产管理中心",
     "上城区解放路56号",
     "上城区房管中心",
     "商业",
     "1995",
     "框架结构",
     0,
     2380.5,
     "6",
     "张华",
     "2024-02-03",
     "框架柱未见明显损坏，个别梁底混凝土剥落，钢筋外露。",
     "局部长期受潮，保护层偏薄。",
     "剔除松散混凝土，除锈后用修补砂浆修复。",
     {{"地基基础", "基础", 24, 0},
      {"承重结构", "柱", 48, 0},
      {"承重结构", "主梁", 60, 1},
      {"围护结构", "围护构件", 40, 0}}},
    {"JD2024-003",
     "赵建华",
     "拱墅区湖墅南路18弄7号",
     "赵建华",
     "住宅",
     "1962",
     "砖木结构",
     86.4,
     0,
     "2",
     "李明",
     "2024-02-20",
     "木屋架端部腐朽，后纵墙外闪约40mm，墙体多处贯通裂缝。",
     "木构件长期受潮腐朽，墙体地基不均匀沉降。",
     "立即停止使用，搬离人员，拆除重建。",
     {{"地基基础", "地基", 10, 4},
      {"承重结构", "墙段", 16, 7},
      {"承重结构", "屋架", 6, 3},
      {"围护结构", "围护构件", 12, 6}}},
    {"JD2024-004",
     "杭州某某电子有限公司",
     "滨江区江南大道3888号厂房",
     "杭州某某电子有限公司",
     "工业",
     "2008",
     "钢结构",
     0,
     0,
     "1",
     "陈伟",
     "2024-03-11",
     "钢柱、钢梁未见明显变形，个别檩条锈蚀，屋面板局部渗漏。",
     "屋面防水老化。",
     "檩条除锈涂装，修复屋面防水。",
     {{"地基基础", "基础", 18, 0}, {"承重结构", "柱", 36, 0}, {"围护结构", "围护构件", 50, 2}}},
    {"JD2024-005",
     "钱卫东",
     "余杭区临平街道东湖路22号",
     "钱卫东",
     "住宅",
     "1988",
     "砖混结构",
     142.6,
     0,
     "3",
     "张华",
     "2024-03-28",
     "二层楼面板跨中裂缝，宽约0.3mm；墙体无明显裂缝。",
     "楼面超载使用。",
     "控制楼面荷载，板底粘贴碳纤维加固。",
     {{"地基基础", "基础", 8, 0}, {"承重结构", "墙段", 24, 0}, {"承重结构", "板", 18, 2}}},
    {"JD2024-006",
     "孙丽",
     "西湖区古荡新村12幢2单元",
     "孙丽",
     "住宅",
     "1983",
     "砖混结构",
     68.2,
     0,
     "6",
     "李明",
     "2024-04-09",
     "厨房外墙渗水，顶棚粉刷脱落，承重构件未见损坏。",
     "外墙防水失效。",
     "修复外墙防水，重做顶棚粉刷。",
     {{"地基基础", "基础", 6, 0}, {"承重结构", "墙段", 20, 0}, {"围护结构", "围护构件", 16, 0}}},
    {"JD2024-007",
     "杭州市拱墅区教育局",
     "拱墅区大关路101号教学楼",
     "杭州市拱墅区教育局",
     "教育",
     "1992",
     "框架结构",
     0,
     0,
     "4",
     "陈伟",
     "2024-05-06",
     "顶层框架梁多处竖向裂缝，最大缝宽0.5mm；填充墙与柱交接处开裂。",
     "混凝土收缩及温度作用。",
     "裂缝封闭处理，定期观测。",
     {{"地基基础", "基础", 30, 0},
      {"承重结构", "柱", 56, 1},
      {"承重结构", "主梁", 80, 6},
      {"围护结构", "围护构件", 60, 5}}},
    {"JD2024-008",
     "周红梅",
     "上城区望江路9号",
     "周红梅",
     "商住",
     "2001",
     "框架结构",
     96.5,
     48.3,
     "7",
     "张华",
     "2024-06-15",
     "底层商铺拆除部分隔墙，梁底开裂，柱未见损坏。",
     "擅自改变使用功能、拆改墙体。",
     "恢复拆除的墙体，梁底加固。",
     {{"地基基础", "基础", 20, 0},
      {"承重结构", "柱", 40, 0},
      {"承重结构", "主梁", 36, 4},
      {"围护结构", "围护构件", 30, 3}}},
    {"JD2024-009",
     "吴志强",
     "萧山区城厢街道人民路45号",
     "吴志强",
     "住宅",
     "1975",
     "砖木结构",
     120,
     0,
     "2",
     "李明",
     "2024-07-22",
     "山墙倾斜约1/80，木楼板明显下挠，地基局部下沉。",
     "地基不均匀沉降，木构件老化。",
     "整体加固或拆除重建，期间不得居住。",
     {{"地基基础", "地基", 12, 12}, {"承重结构", "墙段", 18, 6}}},
    {"JD2024-010",
     "郑小燕",
     "西湖区翠苑一区5幢",
     "郑小燕",
     "住宅",
     "1986",
     "砖混结构",
     75.3,
     0,
     "5",
     "陈伟",
     "2024-08-30",
     "阳台挑梁根部裂缝，栏杆松动，其余构件完好。",
     "阳台长期堆放重物。",
     "加固挑梁，更换栏杆。",
     {{"地基基础", "基础", 8, 0}, {"承重结构", "墙段", 22, 1}, {"围护结构", "栏杆", 4, 2}}},
    {"JD2024-011",
     "杭州市滨江区长河街道",
     "滨江区长河路66号仓库",
     "长河街道经济合作社",
     "仓储",
     "1999",
     "钢结构",
     0,
     0,
     "1",
     "张华",
     "2024-10-12",
     "钢屋架支座锈蚀严重，部分檩条失稳。",
     "屋面长期渗漏，钢构件防腐失效。",
     "更换锈蚀檩条，支座除锈加固。",
     {{"地基基础", "基础", 16, 0}, {"承重结构", "屋架", 12, 3}, {"围护结构", "围护构件", 40, 8}}},
    {"JD2024-012",
     "冯志远",
     "上城区清泰街200号",
     "冯志远",
     "住宅",
     "2010",
     "框架结构",
     132.7,
     0,
     "11",
     "李明",
     "2024-12-05",
     "新装修拆改前鉴定，构件完好，无明显裂缝和变形。",
     "无。",
     "按原设计使用，不得拆改承重构件。",
     {{"地基基础", "基础", 40, 0}, {"承重结构", "柱", 88, 0}, {"围护结构", "围护构件", 70, 0}}},
};

// Part numbers run from 1 in member order, so a sample's third member gets "3"; a sample without
// members gives an empty table.
calcudata::CalcuRows tableOf(const Sample &s)
{
    calcudata::CalcuRows rows;
    int n = 0;
    for (const Member &m : s.members) {
        calcudata::CalcuRow row;
        row[calcudata::ColPartNumber] = QString::number(++n);
        row[calcudata::ColBldgConstitute] = QString::fromUtf8(m.part);
        row[calcudata::ColComponentName] = QString::fromUtf8(m.name);
        row[calcudata::ColComponentTotal] = QString::number(m.total);
        row[calcudata::ColDangerComponentNumber] = QString::number(m.dangerous);
        rows << row;
    }
    return rows;
}

// The column list and the value list must match in count and order, because the binding loop pairs
// them by index and values.at fails on a shorter list.
void insertReport(const QSqlDatabase &db, const Sample &s, const PageSettings &page)
{
    QStringList columns = {QStringLiteral("FileNo"),
                           QStringLiteral("Client"),
                           QStringLiteral("TrustDate"),
                           QStringLiteral("LinkMan"),
                           QStringLiteral("LinkPhone"),
                           QStringLiteral("Address"),
                           QStringLiteral("PropertyRightMan"),
                           QStringLiteral("BldgPurpose"),
                           QStringLiteral("BuildYear"),
                           QStringLiteral("StrucStyle"),
                           QStringLiteral("BuildAreaHowff"),
                           QStringLiteral("BuildAreaTrade"),
                           QStringLiteral("PlaneShape"),
                           QStringLiteral("Layers"),
                           QStringLiteral("PropertyRightAttr"),
                           QStringLiteral("ApprPurpose"),
                           QStringLiteral("DangerCircs"),
                           QStringLiteral("ApprCircs"),
                           QStringLiteral("ShatterReason"),
                           QStringLiteral("ApprConclusion"),
                           QStringLiteral("DisposalAdvi"),
                           QStringLiteral("ApprUnit"),
                           QStringLiteral("Appraiser"),
                           QStringLiteral("Assessor"),
                           QStringLiteral("AuthorizedMan"),
                           QStringLiteral("ApprDate")};
    // The grade is computed from the same table that is stored, so the printed conclusion agrees
    // with the report's own calculation.
    const QString grade = assess::ComputeDangerGrade(tableOf(s)).grade;
    const QString day = QString::fromLatin1(s.date);
    // Several values are derived: the trust date is the report date less five days at midnight,
    // the contact is the owner cut to 10 characters, the phone ends with the file number's last
    // three characters, zero areas become null, and any grade ending in D is written as "D级".
    QVariantList values = {
        QString::fromUtf8(s.fileNo),
        QString::fromUtf8(s.client),
        QDate::fromString(day, Qt::ISODate).addDays(-5).toString(Qt::ISODate) +
            QStringLiteral(" 00:00:00"),
        QString::fromUtf8(s.owner).left(10),
        QStringLiteral("0571-8888%1").arg(QString::fromLatin1(s.fileNo).right(3)),
        QString::fromUtf8(s.address),
        QString::fromUtf8(s.owner),
        QString::fromUtf8(s.purpose),
        QString::fromUtf8(s.buildYear),
        QString::fromUtf8(s.structure),
        s.dwelling > 0 ? QVariant(s.dwelling) : QVariant(),
        s.trade > 0 ? QVariant(s.trade) : QVariant(),
        QStringLiteral("矩形"),
        QString::fromUtf8(s.layers),
        QStringLiteral("私有"),
        QStringLiteral("房屋安全性鉴定"),
        QString::fromUtf8(s.circumstances),
        QString::fromUtf8(s.circumstances),
        QString::fromUtf8(s.cause),
        QStringLiteral("根据《危险房屋鉴定标准》，该房屋评定为%1。")
            .arg(grade.endsWith(QLatin1Char('D')) ? QStringLiteral("D级") : grade),
        QString::fromUtf8(s.advice),
        QStringLiteral("示例房屋安全鉴定所"),
        QString::fromUtf8(s.appraiser),
        QStringLiteral("王审核"),
        QStringLiteral("陈批准"),
        day + QStringLiteral(" 00:00:00")};
    // PageSettings::columnNames must list PageStyle followed by the 21 integer fields in intField
    // order, since the values below are appended in that order.
    const QStringList &pageColumns = PageSettings::columnNames();
    columns << pageColumns;
    values << page.PageStyle;
    for (int i = 1; i <= 21; ++i)
        values << page.intField(i);
    // Each value is bound by the name :v<index>, so FileNo pairs with :v0 and every later column
    // with the value at the same index.
    QStringList marks;
    QVariantMap bound;
    for (int i = 0; i < columns.size(); ++i) {
        marks << QStringLiteral(":v%1").arg(i);
        bound.insert(QStringLiteral("v%1").arg(i), values.at(i));
    }
    sql::Statement insert(db,
                          QStringLiteral("insert into ProjectTab (%1) values (%2)")
                              .arg(columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
    insert.run(bound);
    // The calculation rows are built again from the sample and stored under its file number, in
    // the same transaction as the report row.
    reportstore::SaveCalcuRows(db, QString::fromUtf8(s.fileNo), tableOf(s));
}

} // namespace

namespace sampleyear {

QString fileName()
{
    return QStringLiteral("示例：房屋安全鉴定报告.had");
}

void write(const QString &path, const QString &tempFolder)
{
    // A UUID in the name keeps a leftover or concurrent temporary file from clashing with this
    // one.
    const QString temp =
        QDir(tempFolder)
            .filePath(
                QStringLiteral("sample-%1.had").arg(QUuid::createUuid().toString(QUuid::Id128)));
    reportdb::create(temp);
    try {
        {
            const sql::Connection c = reportdb::openConnection(temp, QStringLiteral("sample"));
            sql::Transaction tx(c.database());
            // The page defaults are read once and used for every sample.
            const PageSettings page = LoadPageDefaults();
            for (const Sample &s : Samples)
                insertReport(c.database(), s, page);
            // Commit comes only after every sample and its table are inserted; an earlier throw
            // leaves the transaction uncommitted and the file is removed below.
            tx.commit();
        }
        // Checked just before renaming because std::rename may replace an existing file on some
        // platforms.
        if (QFileInfo::exists(path))
            throw AppError(QStringLiteral("文件 %1 已存在。").arg(QDir::toNativeSeparators(path)));
        // encodeName gives the paths in the local file system's encoding; errno carries the reason
        // a failed rename reports.
        if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) !=
            0)
            throw AppError(QStringLiteral("不能建立文件 %1：%2")
                               .arg(QDir::toNativeSeparators(path), filereason::ofErrno(errno)));
    } catch (...) {
        // Any exception after creation, database or file system, discards the half-made file and
        // goes on to the caller.
        QFile::remove(temp);
        throw;
    }
}

// Returns empty when the config already names a file to open or Data holds any .had file;
// otherwise the new sample's path, and errors from write reach the caller.
QString makeAtFirstStart(const QString &appDir)
{
    const IniFile ini(appDir + QStringLiteral("/config.ini"));
    if (!ini.readString(QStringLiteral("Commond"), QStringLiteral("OpenFileName"), QString())
             .isEmpty())
        return {};
    const QDir data(appDir + QStringLiteral("/Data"));
    if (!data.entryList({QStringLiteral("*.had")}, QDir::Files).isEmpty()) return {};
    const QString path = data.filePath(fileName());
    write(path, appDir + QStringLiteral("/Temp"));
    return path;
}

} // namespace sampleyear
