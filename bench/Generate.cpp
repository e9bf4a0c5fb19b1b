/*
 * Builds and caches the benchmark's report databases. generate fills a new file report by report
 * through Dataset and the calculation-row store, with texts drawn by ReportTexts from a seeded
 * generator. duplicate instead multiplies the 10,000-report file by SQL. The foreign,
 * many-appraisers and photo variants are made from those files with plain SQLite calls through
 * cachedFile, which only gives the final name to a finished file. makeServerYear loads a cached
 * file into a server year and times the import.
 */
#include "Generate.h"

#include "AppError.h"
#include "Dataset.h"
#include "PageSettings.h"
#include "PreparedPhoto.h"
#include "ReportDatabase.h"
#include "ReportPhotos.h"
#include "ReportRecords.h"
#include "ReportStore.h"
#include "Schema.h"
#include "Sql.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <random>
#include <sqlite3.h>

namespace bench {

namespace {

// Sentences of site findings; paragraph draws from these alone for long texts and mixes them with
// Conclusions for short ones.
const char *const Findings[] = {
    "经现场查勘，该房屋为砖混结构，基础形式为条形基础，未发现明显不均匀沉降迹象。",
    "房屋外墙面局部粉刷层空鼓、剥落，墙体砌筑砂浆强度偏低，部分灰缝酥松。",
    "二层楼面预制空心板板缝处有通长裂缝，裂缝宽度约0.3毫米至1.2毫米。",
    "屋面防水层老化，檐口处有渗水痕迹，局部木檩条受潮腐朽，承载能力降低。",
    "底层南侧纵墙窗台下出现八字形斜裂缝，最大宽度约2毫米，系地基不均匀沉降所致。",
    "钢筋混凝土圈梁局部保护层脱落，钢筋外露锈蚀，锈蚀截面损失约百分之十。",
    "楼梯间墙体与横墙交接处有竖向裂缝，贯通墙厚，长度约1.5米。",
    "房屋整体倾斜率经全站仪测量为千分之三点二，未超过规范限值。",
    "卫生间楼板长期渗漏，板底钢筋锈胀，混凝土顺筋开裂。",
    "阳台挑梁根部出现受弯裂缝，阳台板端部下挠明显，栏板与墙体连接松动。",
    "承重墙上后开门洞未设置过梁，洞口上方砌体出现斜向裂缝。",
    "屋架下弦节点螺栓松动，木构件有虫蛀现象，支撑体系不完整。",
    "现场回弹检测表明，柱混凝土强度推定值为C18，低于原设计要求。",
    "房屋周边有深基坑施工，监测期间沉降观测点最大累计沉降量为12毫米。",
    "室内地坪局部下沉，地面砖开裂起拱，踢脚线与墙面脱开约5毫米。",
    "委托人反映近期墙体裂缝有发展趋势，现场对主要裂缝设置了石膏饼观测点。",
    "该房屋建于上世纪八十年代，使用中未进行过结构性改造，维护保养一般。",
    "外走廊栏杆锈蚀严重，部分立杆与扶手焊缝开裂，存在安全隐患。",
    "山墙顶部出现水平裂缝，屋面板与墙体之间的拉结措施不足。",
    "经查阅原始资料，房屋设计使用年限为五十年，抗震设防烈度为七度。",
};

const char *const Conclusions[] = {
    "根据《危险房屋鉴定标准》JGJ125-2016，综合评定该房屋危险性等级为B级。",
    "房屋局部构件危险，应对开裂墙体及锈蚀构件进行加固处理后方可继续使用。",
    "建议委托有资质的单位进行加固设计与施工，施工期间应做好安全防护措施。",
    "加固前应限制使用荷载，不得在楼面堆放重物，并定期观察裂缝发展情况。",
    "对屋面进行翻修，更换腐朽木构件，重做防水层。",
    "对外墙空鼓部分铲除重新粉刷，对裂缝采用压力灌浆修补。",
    "如发现裂缝明显发展或出现新的裂缝，应立即撤离人员并及时通知我单位。",
};

const char *const Cities[] = {"南京市", "苏州市", "无锡市", "常州市", "扬州市", "镇江市"};
const char *const Districts[] = {"玄武区", "秦淮区", "鼓楼区", "建邺区", "雨花台区",
                                 "栖霞区", "姑苏区", "梁溪区", "天宁区", "广陵区"};
const char *const Streets[] = {"中山路",   "解放路", "人民路", "建设路", "和平路",   "长江路",
                               "北京东路", "汉中路", "珠江路", "龙蟠路", "太平南路", "新街口"};
const char *const Surnames[] = {"王", "李", "张", "刘", "陈", "杨", "赵", "黄", "周", "吴",
                                "徐", "孙", "胡", "朱", "高", "林", "何", "郭", "马", "罗"};
const char *const GivenNames[] = {"建国", "秀英", "志强", "丽华", "国平", "海燕", "文博", "桂兰",
                                  "明",   "伟",   "静",   "军",   "敏",   "磊",   "洋",   "婷"};
const char *const Companies[] = {"房产管理所",    "物业管理有限公司", "街道办事处",
                                 "置业有限公司",  "机械厂",           "中学",
                                 "社区居民委员会"};
// Exactly three parts: calcuRows clamps its index into this list at 2.
const char *const Parts[] = {"地基基础", "上部承重结构", "围护结构"};
const char *const Members[] = {"承重墙", "柱",   "梁",   "楼板", "屋架",
                               "檩条",   "圈梁", "挑梁", "基础", "楼梯"};
const char *const Structures[] = {"砌体", "混凝土", "木", "钢", "砖木"};
const char *const Clauses[] = {"5.2.1", "5.3.2-1", "5.3.3-2", "5.4.3", "5.5.2-3", "5.6.1"};

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

// Draws from the shared m_random, so every call advances the one sequence and the seed fixes every
// later value.
int ReportTexts::between(int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(m_random);
}

QString ReportTexts::paragraph(int chars)
{
    // Sentences are appended until the length is reached, then cut, so the result is exactly
    // `chars` characters, usually ending mid-sentence.
    QString out;
    while (out.size() < chars) {
        // Roughly one sentence in five, but never the first, starts a new line.
        if (!out.isEmpty() && between(0, 4) == 0) out += QLatin1Char('\n');
        // Texts longer than 600 characters take findings only; shorter ones take a finding or a
        // conclusion with equal odds.
        out += text(chars > 600 || between(0, 1) ? pick(Findings) : pick(Conclusions));
    }
    return out.left(chars);
}

QString ReportTexts::address()
{
    return text(pick(Cities)) + text(pick(Districts)) + text(pick(Streets)) +
           QStringLiteral("%1号%2栋%3室")
               .arg(between(1, 399))
               .arg(between(1, 30))
               .arg(between(101, 1802));
}

QString ReportTexts::person()
{
    return text(pick(Surnames)) + text(pick(GivenNames));
}

QString ReportTexts::company()
{
    return text(pick(Districts)) + text(pick(Streets)) + text(pick(Companies));
}

// Each row is number, part, member, structure, member total, dangerous count and clause.
assess::CalcuRows ReportTexts::calcuRows(int count)
{
    assess::CalcuRows rows;
    for (int i = 0; i < count; ++i) {
        const int total = between(4, 60);
        // The part index is i * 3 / count clamped to 2: with 10 rows, rows 1 to 4 get part 0, rows
        // 5 to 7 part 1 and rows 8 to 10 part 2; max guards a zero count.
        rows.append({QString::number(i + 1), text(Parts[std::min(i * 3 / std::max(count, 1), 2)]),
                     text(pick(Members)), text(pick(Structures)), QString::number(total),
                     QString::number(between(0, 3) == 0 ? between(1, total / 4 + 1) : 0),
                     text(pick(Clauses))});
    }
    return rows;
}

QString cacheDir()
{
    QString dir = qEnvironmentVariable("LUMAREL_BENCH_CACHE");
    if (dir.isEmpty()) {
        const QString xdg = qEnvironmentVariable("XDG_CACHE_HOME");
        dir = (xdg.isEmpty() ? QDir::homePath() + QStringLiteral("/.cache") : xdg) +
              QStringLiteral("/lumarel-bench");
    }
    // mkpath also succeeds when the folder is already there, so each call may make it.
    QDir().mkpath(dir);
    return dir;
}

namespace {

void generate(const QString &path, int reports)
{
    // The file is created with the program's schema before a connection opens it.
    reportdb::create(path);
    const sql::Connection conn = reportdb::openConnection(path, QStringLiteral("generate"));
    const QSqlDatabase db = conn.database();
    // Made once and thrown away on failure: no need to wait for the disk on every report.
    sql::exec(db, QStringLiteral("PRAGMA synchronous=OFF"));
    // The journal is kept in memory as well, which with synchronous off means a crash can leave a
    // broken file; reportDatabase deletes the part file on failure.
    sql::exec(db, QStringLiteral("PRAGMA journal_mode=MEMORY"));
    Dataset ds(conn.name());
    // The dataset works on ProjectTab only; the calculation rows go through reportstore in post.
    ds.setSelection({QStringLiteral("ProjectTab")});
    ds.open();
    // The seed depends on the report count, so files of different sizes get different texts, while
    // one size always gets the same file.
    ReportTexts t(20230101u + unsigned(reports));
    // Appraisal dates fall on one of the first 365 days of GeneratedYear at 09:00, and trust dates
    // 3 to 20 days earlier.
    const QDateTime yearStart(QDate(GeneratedYear, 1, 1), QTime(0, 0));
    QElapsedTimer timer;
    timer.start();
    for (int i = 1; i <= reports; ++i) {
        ds.append();
        WritePageSettings(ds, PageSettings());
        // File numbers are the year, a dash and the report number padded to six digits; duplicate
        // relies on this layout when it parses and renumbers them.
        const QString fileNo =
            QStringLiteral("%1-%2").arg(GeneratedYear).arg(i, 6, 10, QLatin1Char('0'));
        const QDateTime appraised = yearStart.addSecs(qint64(t.between(0, 364)) * 86400 + 9 * 3600);
        ds.setText(QStringLiteral("FileNo"), fileNo);
        ds.setText(QStringLiteral("Client"), t.between(0, 2) ? t.person() : t.company());
        ds.setDateTime(QStringLiteral("TrustDate"), appraised.addDays(-t.between(3, 20)));
        ds.setText(QStringLiteral("LinkMan"), t.person());
        // A 12-character number: a leading 1, nine random digits and two more.
        ds.setText(QStringLiteral("LinkPhone"),
                   QStringLiteral("1%1").arg(t.between(300000000, 899999999)) +
                       QString::number(t.between(10, 99)));
        ds.setText(QStringLiteral("Address"), t.address());
        ds.setText(QStringLiteral("PropertyRightMan"), t.person());
        ds.setText(QStringLiteral("BldgPurpose"), QStringLiteral("住宅"));
        ds.setText(QStringLiteral("BuildYear"), QStringLiteral("%1年").arg(t.between(1950, 2015)));
        ds.setText(QStringLiteral("StrucStyle"),
                   t.between(0, 1) ? QStringLiteral("砖混") : QStringLiteral("框架"));
        ds.setNumber(QStringLiteral("BuildAreaHowff"), t.between(4000, 20000) / 100.0);
        ds.setNumber(QStringLiteral("BuildAreaTrade"),
                     t.between(0, 3) ? 0.0 : t.between(1000, 9000) / 100.0);
        ds.setText(QStringLiteral("PlaneShape"), QStringLiteral("矩形"));
        ds.setText(QStringLiteral("Layers"), QString::number(t.between(1, 7)));
        ds.setText(QStringLiteral("PropertyRightAttr"),
                   t.between(0, 1) ? QStringLiteral("私产") : QStringLiteral("公产"));
        ds.setText(QStringLiteral("PropertyRightCertificate"),
                   QStringLiteral("房权证字第%1号").arg(t.between(100000, 999999)));
        ds.setText(QStringLiteral("Memory"), QString());
        ds.setText(QStringLiteral("ApprPurpose"), QStringLiteral("房屋安全性鉴定"));
        ds.setText(QStringLiteral("ApprCircs"), t.paragraph(t.between(1300, 1700)));
        ds.setText(QStringLiteral("ShatterReason0"), t.paragraph(t.between(200, 400)));
        ds.setText(QStringLiteral("ApprConclusion"), t.paragraph(t.between(200, 400)));
        ds.setText(QStringLiteral("DisposalAdvi"), t.paragraph(t.between(200, 400)));
        ds.setText(QStringLiteral("Surveyor"), t.person());
        ds.setText(QStringLiteral("ApprUnit"), QStringLiteral("房屋安全鉴定站"));
        ds.setText(QStringLiteral("Appraiser"), t.person());
        ds.setText(QStringLiteral("Assessor"), t.person());
        ds.setText(QStringLiteral("AuthorizedMan"), t.person());
        ds.setDateTime(QStringLiteral("ApprDate"), appraised);
        // Ten rows per report, keyed by the report's file number when saved.
        const assess::CalcuRows rows = t.calcuRows(10);
        // The rows are stored from inside post, after every field of the appended row has been
        // set.
        ds.post([&] { reportstore::SaveCalcuRows(db, fileNo, rows); });
        // Progress is printed at each tenth of the run.
        if (i % (reports / 10) == 0)
            std::fprintf(stderr, "  %d/%d reports (%.0f s)\n", i, reports,
                         timer.elapsed() / 1000.0);
    }
    ds.close();
}

// A large file made quickly: the reports of the 10,000-report file copied by SQL, each copy
// with report numbers (and calculation rows) of its own. Texts repeat every 10,000 reports,
// which the program cannot tell from new ones.
void duplicate(const QString &path, int reports)
{
    // The 10,000-report file is the template; reportDatabase generates it first when it is not
    // cached.
    const int base = DuplicatedFrom;
    const QString from = reportDatabase(base);
    // The target is replaced by a byte copy of the template, so it already has the schema and the
    // first `base` reports.
    QFile::remove(path);
    if (!QFile::copy(from, path)) throw AppError(QStringLiteral("cannot copy %1").arg(from));
    const sql::Connection conn = reportdb::openConnection(path, QStringLiteral("duplicate"));
    const QSqlDatabase db = conn.database();
    sql::exec(db, QStringLiteral("PRAGMA synchronous=OFF"));
    sql::exec(db, QStringLiteral("PRAGMA journal_mode=OFF"));
    // The highest row ids of the template bound each copy, so rows inserted by earlier copies are
    // never read again.
    QSqlQuery q = sql::exec(db, QStringLiteral("select max(rowid) from ProjectTab"));
    const qint64 lastReport = q.next() ? q.value(0).toLongLong() : 0;
    q = sql::exec(db, QStringLiteral("select max(rowid) from CalcuData"));
    const qint64 lastCalcu = q.next() ? q.value(0).toLongLong() : 0;
    q.finish();
    // Column names come from the file itself, so the copy follows whatever columns the template
    // has.
    QStringList columns;
    QSqlQuery info = sql::exec(db, QStringLiteral("PRAGMA table_info(ProjectTab)"));
    while (info.next())
        columns << info.value(1).toString();
    info.finish();
    QStringList copied = columns;
    for (QString &c : copied) {
        // Only ID and FileNo change per copy; every other column is copied as it is.
        if (c == QLatin1String("ID"))
            c = QStringLiteral("ID + :shift");
        else if (c == QLatin1String("FileNo"))
            c = QStringLiteral("'%1-' || printf('%06d', cast(substr(FileNo, 6) as int) + :shift)")
                    .arg(GeneratedYear);
    }
    sql::Statement reportsCopy(
        db, QStringLiteral("insert into ProjectTab (rowid, %1) select rowid + :shift, %2 "
                           "from ProjectTab where rowid <= %3")
                .arg(columns.join(QLatin1Char(',')), copied.join(QLatin1Char(',')))
                .arg(lastReport));
    // Calculation rows get the same renumbered file number, so each copy's rows still belong to
    // its own report.
    sql::Statement calcuCopy(
        db, QStringLiteral("insert into CalcuData select '%1-' || printf('%06d', "
                           "cast(substr(FileNo, 6) as int) + :shift), PartNumber, BldgConstitute, "
                           "ComponentName, ComponentStructure, ComponentTotal, "
                           "DangerComponentNumber, correspondingFileItem "
                           "from CalcuData where rowid <= %2")
                .arg(GeneratedYear)
                .arg(lastCalcu));
    QElapsedTimer timer;
    timer.start();
    sql::exec(db, QStringLiteral("BEGIN"));
    // Copies run from 1 because the template's reports are already in the file: 200,000 reports
    // take 19 copies of 10,000.
    for (int copy = 1; copy < reports / base; ++copy) {
        // The shift is the copy's first new number less one, e.g. 30000 for copy 3, and it moves
        // row ids, IDs and file numbers alike.
        const QVariantMap shift{{QStringLiteral("shift"), qint64(copy) * base}};
        reportsCopy.run(shift);
        calcuCopy.run(shift);
        // Every tenth copy prints the count of reports present, which includes the template's.
        if (copy % 10 == 0)
            std::fprintf(stderr, "  %d/%d reports (%.0f s)\n", (copy + 1) * base, reports,
                         timer.elapsed() / 1000.0);
    }
    // All copies are committed as one transaction, begun before the loop.
    sql::exec(db, QStringLiteral("COMMIT"));
}

// Runs statements on a plain SQLite connection (no program code, which would add the index).
class Plain
{
public:
    explicit Plain(const QString &path)
    {
        // The file is made when missing, so makeForeign can start from an empty path.
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            throw AppError(QStringLiteral("cannot open %1").arg(path));
    }
    ~Plain() { sqlite3_close_v2(m_db); }
    Plain(const Plain &) = delete;
    Plain &operator=(const Plain &) = delete;
    void exec(const QString &statement)
    {
        char *error = nullptr;
        if (sqlite3_exec(m_db, statement.toUtf8().constData(), nullptr, nullptr, &error) !=
            SQLITE_OK) {
            const QString why = QString::fromUtf8(error ? error : "?");
            sqlite3_free(error);
            // Only the first 80 characters of the statement go into the error, beside SQLite's
            // message or "?" when it gives none.
            throw AppError(QStringLiteral("%1: %2").arg(statement.left(80), why));
        }
    }
    // Exposes the raw handle for prepared statements the class does not wrap.
    sqlite3 *get() const { return m_db; }

private:
    sqlite3 *m_db = nullptr;
};

// The columns of ProjectTab as another program writes them: its own IDs, bare days.
QString foreignColumns()
{
    QStringList out;
    for (const schema::ColumnDecl &d : schema::projectTabDecls()) {
        if (d.name == QLatin1String("ID"))
            out << QStringLiteral("(rowid * 7919) % 9999991 + 100");
        else if (d.name == QLatin1String("ApprDate") || d.name == QLatin1String("TrustDate"))
            out << QStringLiteral("substr(%1, 1, 10)").arg(d.name);
        else
            out << d.name;
    }
    return out.join(QLatin1Char(','));
}

void makeForeign(const QString &from, const QString &path)
{
    QStringList names;
    for (const schema::ColumnDecl &d : schema::projectTabDecls())
        names << d.name;
    // A plain connection, so only the two tables created below exist in the new file.
    Plain db(path);
    db.exec(QStringLiteral("PRAGMA journal_mode=OFF"));
    db.exec(QStringLiteral("PRAGMA synchronous=OFF"));
    db.exec(schema::CreateProjectTab);
    db.exec(schema::CreateCalcuData);
    QString quoted = from;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    // Single quotes in the source path are doubled so the path stays one SQL literal.
    db.exec(QStringLiteral("ATTACH '%1' AS src").arg(quoted));
    db.exec(QStringLiteral("BEGIN"));
    // Columns are listed in schema order on both sides, so each computed value lands in its own
    // column.
    db.exec(QStringLiteral("insert into ProjectTab (%1) select %2 from src.ProjectTab order by "
                           "rowid")
                .arg(names.join(QLatin1Char(',')), foreignColumns()));
    // Calculation rows are copied unchanged, in row-id order.
    db.exec(QStringLiteral("insert into CalcuData select * from src.CalcuData order by rowid"));
    db.exec(QStringLiteral("COMMIT"));
    db.exec(QStringLiteral("DETACH src"));
}

// Appraisers drawn from 185,000 names: about 77,000 different ones in 100,000 reports.
void giveManyAppraisers(const QString &path)
{
    Plain db(path);
    db.exec(QStringLiteral("PRAGMA journal_mode=OFF"));
    db.exec(QStringLiteral("BEGIN"));
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db.get(), "update ProjectTab set Appraiser = ?1 where rowid = ?2", -1, &s,
                       nullptr);
    sqlite3_stmt *ids = nullptr;
    // All row ids are read and the statement finalized before any update, so the table is never
    // read and changed at once.
    sqlite3_prepare_v2(db.get(), "select rowid from ProjectTab", -1, &ids, nullptr);
    QVector<qint64> rowIds;
    while (sqlite3_step(ids) == SQLITE_ROW)
        rowIds << sqlite3_column_int64(ids, 0);
    sqlite3_finalize(ids);
    // A fixed seed, so the same report always gets the same appraiser.
    std::mt19937 random(77);
    for (const qint64 id : rowIds) {
        // n runs over 185,000 values: Surnames has 20 entries and n / 20 runs from 0 to 9,249, so
        // every n gives its own name.
        const unsigned n = random() % 185000;
        const QByteArray name =
            (QString::fromUtf8(Surnames[n % 20]) + QStringLiteral("工%1").arg(n / 20)).toUtf8();
        sqlite3_bind_text(s, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 2, id);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    db.exec(QStringLiteral("COMMIT"));
}

// A file of the cache made once from another by `make` (a half-made file never takes its name).
QString cachedFile(const QString &name, const std::function<void(const QString &part)> &make)
{
    const QString path = cacheDir() + QLatin1Char('/') + name;
    if (QFile::exists(path)) return path;
    std::fprintf(stderr, "Making %s (once; kept for later runs)\n", qPrintable(path));
    const QString part = path + QStringLiteral(".part");
    // A part file left by an earlier, interrupted run is cleared before make writes there.
    QFile::remove(part);
    try {
        make(part);
    } catch (const AppError &) {
        QFile::remove(part);
        throw;
    }
    if (!QFile::rename(part, path)) throw AppError(QStringLiteral("cannot rename %1").arg(part));
    return path;
}

} // namespace

QString foreignDatabase(int reports)
{
    return cachedFile(
        QStringLiteral("reports-%1-foreign-v1.had").arg(reports),
        [reports](const QString &part) { makeForeign(reportDatabase(reports), part); });
}

QString photoYearDatabase(int reports, int perReport)
{
    return cachedFile(
        QStringLiteral("reports-%1-photos-%2-v1.had").arg(reports).arg(perReport),
        [reports, perReport](const QString &part) {
            // The photo file starts as a byte copy of the plain report file.
            if (!QFile::copy(reportDatabase(reports), part))
                throw AppError(QStringLiteral("cannot copy to %1").arg(part));
            // One synthetic photo serves every report: with grey = 90 + (x + y) / 40 plus noise
            // below 24, values range from 90 at the top left to at most 182, and blue sits 10
            // lower.
            QImage photo(1600, 1200, QImage::Format_RGB32);
            // A fixed seed, so the same image bytes go into every file.
            std::mt19937 random{7};
            for (int y = 0; y < photo.height(); ++y) {
                auto *line = reinterpret_cast<QRgb *>(photo.scanLine(y));
                for (int x = 0; x < photo.width(); ++x) {
                    const int grey = 90 + (x + y) / 40 + int(random() % 24);
                    line[x] = qRgb(grey, grey, grey - 10);
                }
            }
            // The full image is stored at quality 40 and a 320 × 240 thumbnail at quality 80.
            const QByteArray image = photos::encodeJpeg(photo, 40);
            const QByteArray thumbnail = photos::encodeJpeg(
                photo.scaled(320, 240, Qt::KeepAspectRatio, Qt::SmoothTransformation), 80);
            Plain db(part);
            db.exec(QStringLiteral("PRAGMA journal_mode=OFF"));
            // Files made since photos came have the table (and its index) already.
            if (sqlite3_table_column_metadata(db.get(), "main", "ReportPhoto", nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr) != SQLITE_OK) {
                db.exec(reportphotos::CreateTable);
                db.exec(reportphotos::CreateIndex);
            }
            db.exec(QStringLiteral("begin"));
            sqlite3_stmt *insert = nullptr;
            // The insert selects the report by row id, so a row id with no report inserts no photo
            // and still finishes without an error.
            sqlite3_prepare_v2(
                db.get(),
                "insert into ReportPhoto (ReportRow, Position, Caption, TakenAt, QuarterTurns, "
                "Width, Height, Thumbnail, Image) select rowid, ?, '现场照片' || ?, "
                "'2026-05-03 10:00:00', 0, 1600, 1200, ?, ? from ProjectTab where rowid = ?",
                -1, &insert, nullptr);
            // Reports are taken as row ids 1 to `reports`.
            for (int row = 1; row <= reports; ++row) {
                // The first report gets twice as many photos as the others.
                for (int n = 0; n < (row == 1 ? 2 * perReport : perReport); ++n) {
                    // Positions count from 0 and caption numbers from 1.
                    sqlite3_bind_int(insert, 1, n);
                    sqlite3_bind_int(insert, 2, n + 1);
                    // SQLITE_STATIC is enough because both byte arrays outlive the statement.
                    sqlite3_bind_blob(insert, 3, thumbnail.constData(), int(thumbnail.size()),
                                      SQLITE_STATIC);
                    sqlite3_bind_blob(insert, 4, image.constData(), int(image.size()),
                                      SQLITE_STATIC);
                    sqlite3_bind_int(insert, 5, row);
                    if (sqlite3_step(insert) != SQLITE_DONE)
                        throw AppError(QStringLiteral("cannot store a photo in %1").arg(part));
                    sqlite3_reset(insert);
                }
            }
            sqlite3_finalize(insert);
            db.exec(QStringLiteral("commit"));
        });
}

QString manyAppraisersDatabase(int reports)
{
    return cachedFile(QStringLiteral("reports-%1-appraisers-v1.had").arg(reports),
                      [reports](const QString &part) {
                          makeForeign(reportDatabase(reports), part);
                          giveManyAppraisers(part);
                      });
}

// Only the import is timed; the vacuum and checkpoint after it are not.
double makeServerYear(const serverdb::Address &address, int year, int reports)
{
    const QString path = reportDatabase(reports);
    const sql::Connection connection = serverdb::connect(address, QStringLiteral("generate"));
    const QSqlDatabase db = connection.database();
    // Allowed before anything runs, so the long vacuum at the end is not cut off.
    serverdb::allowLongStatements(db); // the vacuum of a large year
    serverdb::initYear(db, year);
    serverdb::useYear(db, year);
    std::fprintf(stderr, "Importing %d reports into the server's year %d\n", reports, year);
    QElapsedTimer timer;
    timer.start();
    // The tenth of the import last printed, in permille.
    int told = 0;
    const bool done = serverdb::importFile(path, db, false, [&](int permille) {
        // Progress is printed when a further 100 permille has passed, rounded down: from 100, a
        // report of 257 prints 20%.
        if (permille >= told + 100) {
            told = permille / 100 * 100;
            std::fprintf(stderr, "  %d%% (%.0f s)\n", told / 10, timer.elapsed() / 1000.0);
        }
        // Returning true lets the import go on.
        return true;
    });
    const double ms = timer.nsecsElapsed() / 1e6;
    // A stopped import throws before the year is vacuumed.
    if (!done) throw AppError(QStringLiteral("the import into the server stopped"));
    // A settled year, as an office's server has it long after such a load: vacuumed with fresh
    // planner statistics (else autovacuum sets to it while the window is timed) and its writes
    // checkpointed.
    sql::execUnprepared(db, QStringLiteral("vacuum (analyze)"), QStringLiteral("vacuum"));
    sql::execUnprepared(db, QStringLiteral("checkpoint"), QStringLiteral("checkpoint"));
    std::fprintf(stderr, "  imported in %.1f s\n", ms / 1000);
    return ms;
}

QString reportDatabase(int reports)
{
    const QString path = cacheDir() + QStringLiteral("/reports-%1-v1.had").arg(reports);
    if (QFile::exists(path)) return path;
    std::fprintf(stderr, "Generating %d reports into %s (once; kept for later runs)\n", reports,
                 qPrintable(path));
    const QString part = path + QStringLiteral(".part");
    QFile::remove(part);
    // A part file with the .creating suffix, left beside an interrupted part, is removed too.
    QFile::remove(part + QStringLiteral(".creating"));
    try {
        // Only multiples of 10,000 above 100,000 are duplicated; all other sizes, including the
        // 10,000-report template, are generated report by report.
        if (reports > 100000 && reports % DuplicatedFrom == 0)
            duplicate(part, reports);
        else
            generate(part, reports);
    } catch (const AppError &e) {
        QFile::remove(part);
        throw;
    }
    // The name is given only once the part file is complete, so an existing file at the path is
    // one that was finished.
    if (!QFile::rename(part, path)) throw AppError(QStringLiteral("cannot rename %1").arg(part));
    return path;
}

} // namespace bench
