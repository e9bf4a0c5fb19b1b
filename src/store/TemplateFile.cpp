/*
 * Encodes and decodes report template files and moves their texts and calculation table between a
 * template and a Report. encode writes the mark, the version, the 28 texts as GBK with CR LF line
 * breaks, the row count R and (R + 1) x 7 cells, and refuses any text over StringLimit bytes or a
 * table over RowLimit rows. read checks the mark, reads every string through Reader, which bounds
 * it by StringLimit and by the device's end, and keeps only rows 1 .. R - 1, columns 1 to 6.
 * decode and readFile feed read from a buffer or from a regular file, and writeFile hands encode's
 * bytes to SafeFile. templateOf and applyTo pair each text with its place in a Report through
 * textSlots, which is built once from the names in textColumns.
 */
#include "TemplateFile.h"

#include "AppError.h"
#include "Gbk.h"

#include "FileReason.h"
#include "SafeFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QtEndian>

namespace btp {

namespace {

// The two bytes every template starts with, written and compared little-endian.
constexpr quint16 Magic = 0xAA55;
// Written into each file by encode; read does not compare it, so a file with any version but the
// same layout is accepted.
constexpr qint32 Version = 3;

// Appends v as four little-endian bytes, so 3 becomes 03 00 00 00.
void putI32(QByteArray &out, qint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// A length-prefixed string: the byte count as four bytes, then the bytes unchanged. Callers check
// StringLimit before calling.
void putString(QByteArray &out, const QByteArray &bytes)
{
    putI32(out, qint32(bytes.size()));
    out.append(bytes);
}

// Memos keep their line breaks as CR LF in the file.
QByteArray fileText(const QString &text)
{
    QString t = text;
    // CR LF pairs are folded to LF first so that the next replace cannot turn them into CR CR LF.
    // Both "a\r\nb" and "a\nb" end as "a\r\nb".
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return gbk::encode(t);
}

// Reads from a device within the format's limits: never more than a string's 3000 bytes at a
// time, never past the end.
class Reader
{
public:
    explicit Reader(QIODevice &in) : m_in(in) {}

    // Any short read, whether at the end of the device or on a read error, throws the format
    // error. readFile tells the two apart afterwards from the file's error state.
    qint32 i32()
    {
        char b[4];
        if (m_in.read(b, 4) != 4) throw AppError(formatError());
        return qFromLittleEndian<qint32>(b);
    }
    QString string()
    {
        const qint32 n = i32();
        // A negative or over-limit length is refused before anything is read, so a damaged length
        // never makes the device read a huge block.
        if (n < 0 || n > StringLimit) throw AppError(formatError());
        const QByteArray bytes = m_in.read(n);
        // Fewer bytes than announced means the device ends inside the string.
        if (bytes.size() != n) throw AppError(formatError());
        QString text = gbk::decode(bytes);
        // Back to the in-memory form with "\n" line breaks, the reverse of fileText. A lone CR is
        // left as it is.
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        return text;
    }
    // Bytes left after the current position. read uses this to refuse a row count that the rest of
    // the device cannot hold.
    qint64 remaining() const { return m_in.size() - m_in.pos(); }

private:
    QIODevice &m_in;
};

// Where a template text lives in a report: a text member, or an index into its areas.
struct Slot
{
    // The Report member that holds this text, or null when the text is one of the areas.
    QString Report::*text = nullptr;
    // Index into reportcolumns::areas() and Report::areas. It is -1 when the text is a member.
    int area = -1;
};

// The slots of the 28 texts, in file order, found by their columns' names.
const std::array<Slot, TextCount> &textSlots()
{
    // Built once, on first use, by matching each name from textColumns() against the report's text
    // columns and against its areas. The assert expects every name to be found in one of the two.
    static const std::array<Slot, TextCount> all = [] {
        std::array<Slot, TextCount> found;
        for (int i = 0; i < TextCount; ++i) {
            const char *name = textColumns().at(size_t(i));
            for (const reportcolumns::TextColumn &c : reportcolumns::texts())
                if (qstrcmp(c.name, name) == 0) found[size_t(i)].text = c.member;
            const auto &areas = reportcolumns::areas();
            for (size_t a = 0; a < areas.size(); ++a)
                if (qstrcmp(areas[a], name) == 0) found[size_t(i)].area = int(a);
            Q_ASSERT(found[size_t(i)].text || found[size_t(i)].area >= 0);
        }
        return found;
    }();
    return all;
}

QString tooManyRows(qint64 rows)
{
    return QStringLiteral("模板的计算表有 %1 行，超过了模板最多能有的 %2 行。")
        .arg(rows)
        .arg(RowLimit);
}

// A template from a device positioned at its start.
ReportTemplate read(QIODevice &device)
{
    // The mark is read before Reader exists. A file shorter than two bytes, or one that starts
    // with other bytes, gets the format error.
    char magic[2];
    if (device.read(magic, 2) != 2 || qFromLittleEndian<quint16>(magic) != Magic)
        throw AppError(formatError());
    Reader in(device);
    ReportTemplate t;
    in.i32(); // the version is not examined
    for (QString &text : t.texts)
        text = in.string();
    const qint32 r = in.i32();
    // Each of the (R + 1) x 7 cells takes at least its 4-byte length: a larger R is no template.
    if (r < 1 || (qint64(r) + 1) * 7 * 4 > in.remaining()) throw AppError(formatError());
    // R counts the heading row, so R - 1 data rows are kept. R = 1001 holds 1000 rows and passes;
    // R = 1002 is refused with the too-many-rows message, not the format error.
    if (r - 1 > RowLimit) throw AppError(tooManyRows(r - 1));
    // Every one of the R + 1 rows and all 7 of its cells are read, so the device stays in step
    // with the layout. With R = 3, four rows are read and rows 1 and 2 are kept.
    for (int row = 1; row <= r + 1; ++row) {
        std::array<QString, CellColumns> cells;
        for (int column = 1; column <= 7; ++column) {
            const QString cell = in.string();
            // The seventh column is read and dropped.
            if (column <= CellColumns) cells[column - 1] = cell;
        }
        if (row <= r - 1) t.rows << cells;
    }
    return t;
}

} // namespace

QString formatError()
{
    return QStringLiteral("文件格式不对...");
}

const std::array<const char *, TextCount> &textColumns()
{
    // The order here is the order of the texts in the file. textLabel and textSlots use the same
    // indexes, so reordering this changes what every template file means.
    static const std::array<const char *, TextCount> columns = {"Client",
                                                                "LinkMan",
                                                                "LinkPhone",
                                                                "Address",
                                                                "PropertyRightMan",
                                                                "BldgPurpose",
                                                                "BuildYear",
                                                                "StrucStyle",
                                                                "BuildAreaHowff",
                                                                "BuildAreaTrade",
                                                                "BuildAreaGarage",
                                                                "BuildAreaFactory",
                                                                "BuildAreaOther",
                                                                "PlaneShape",
                                                                "Layers",
                                                                "PropertyRightAttr",
                                                                "PropertyRightCertificate",
                                                                "Memory",
                                                                "ApprPurpose",
                                                                "ApprCircs",
                                                                "ShatterReason0",
                                                                "ApprConclusion",
                                                                "DisposalAdvi",
                                                                "Surveyor",
                                                                "ApprUnit",
                                                                "Appraiser",
                                                                "Assessor",
                                                                "AuthorizedMan"};
    return columns;
}

QString textLabel(int index)
{
    static const char *const labels[TextCount] = {
        "委托人",   "联系人",   "联系电话", "房屋地址", "产权人",     "房屋用途",
        "建造年份", "结构类型", "住宅面积", "商业面积", "车库面积",   "车间或厂房面积",
        "其它面积", "平面形式", "层数",     "产权性质", "产权证编号", "备注",
        "鉴定目的", "鉴定情况", "损坏原因", "鉴定结论", "处理建议",   "检测鉴定人员",
        "鉴定单位", "鉴定人",   "审核人",   "审定人"};
    // Expects an index from 0 to TextCount - 1; the table is indexed without a check.
    return QString::fromUtf8(labels[index]);
}

QByteArray encode(const ReportTemplate &t)
{
    QByteArray out;
    char magic[2];
    qToLittleEndian(Magic, magic);
    out.append(magic, 2);
    putI32(out, Version);
    for (int i = 0; i < TextCount; ++i) {
        // Measured after conversion to GBK with CR LF, so each line break counts two bytes and a
        // Chinese character two. A text of 1501 Chinese characters (3002 bytes) is refused.
        const QByteArray bytes = fileText(t.texts.at(i));
        if (bytes.size() > StringLimit)
            throw AppError(
                QStringLiteral(
                    "“%1”的文字太长（%2 字节），模板最多能存 %3 字节。请缩短后再保存模板。")
                    .arg(textLabel(i))
                    .arg(bytes.size())
                    .arg(StringLimit));
        putString(out, bytes);
    }
    // The row count is checked before any cell is written, so a refused table leaves no partial
    // output behind.
    if (t.rows.size() > RowLimit)
        throw AppError(
            QStringLiteral("计算表有 %1 行，模板最多能存 %2 行。请删去多余的行后再保存模板。")
                .arg(t.rows.size())
                .arg(RowLimit));
    // Two data rows give R = 3 and four rows of 7 cells: rows 1 and 2 carry the data, and rows 3
    // and 4 stay empty.
    const qint32 r = qint32(t.rows.size()) + 1; // with the heading row
    putI32(out, r);
    for (int row = 1; row <= r + 1; ++row) {
        for (int column = 1; column <= 7; ++column) {
            QByteArray bytes;
            // The seventh column and the two trailing rows are written as zero-length strings.
            if (row <= r - 1 && column <= CellColumns) {
                bytes = fileText(t.rows.at(row - 1).at(column - 1));
                // The row in the message is the 1-based data row, the number the user sees.
                if (bytes.size() > StringLimit)
                    throw AppError(
                        QStringLiteral("计算表第 %1 行的文字太长，模板最多能存 %2 字节。")
                            .arg(row)
                            .arg(StringLimit));
            }
            putString(out, bytes);
        }
    }
    return out;
}

ReportTemplate decode(const QByteArray &bytes)
{
    // The bytes are read in place through a read-only buffer. read throws on anything short or
    // malformed.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return read(buffer);
}

void writeFile(const QString &path, const ReportTemplate &t)
{
    // encode throws before SafeFile is reached, so a refused template leaves no file behind.
    SafeFile::writeWhole(path, encode(t));
}

ReportTemplate readFile(const QString &path)
{
    QFile file;
    // An empty reason means the file was opened; any other reason is the system's explanation,
    // which is shown with the path.
    const QString why = SafeFile::openRegular(file, path);
    if (!why.isEmpty())
        throw AppError(
            QStringLiteral("不能打开模板文件 %1：%2").arg(QDir::toNativeSeparators(path), why));
    try {
        return read(file);
    } catch (const AppError &) {
        // With no device error, the failure lies in the bytes themselves, so the format error is
        // passed on. Otherwise the read failed in the system, and the message gives filereason's
        // account instead.
        if (file.error() == QFileDevice::NoError) throw;
        throw AppError(QStringLiteral("不能读取模板文件 %1：%2")
                           .arg(QDir::toNativeSeparators(path), filereason::ofFile(file)));
    }
}

ReportTemplate templateOf(const Report &report)
{
    ReportTemplate t;
    for (size_t i = 0; i < t.texts.size(); ++i) {
        const Slot &slot = textSlots().at(i);
        // An area is taken as shown(), the text its field displays, not its stored number.
        t.texts[i] = slot.text ? report.*slot.text : report.areas.at(size_t(slot.area)).shown();
    }
    for (const calcudata::CalcuRow &row : report.rows) {
        std::array<QString, CellColumns> cells;
        // CalcuRow's column 0 is not copied; applyTo numbers the rows afresh.
        for (int col = 0; col < CellColumns; ++col)
            cells[size_t(col)] = row.at(size_t(col) + 1);
        t.rows << cells;
    }
    return t;
}

void applyTo(const ReportTemplate &t, Report &report)
{
    for (size_t i = 0; i < t.texts.size(); ++i) {
        const Slot &slot = textSlots().at(i);
        if (slot.text) {
            report.*slot.text = t.texts[i];
            continue;
        }
        // Typing the text a field already shows changes nothing: a stored value stays.
        ReportArea &area = report.areas.at(size_t(slot.area));
        if (area.shown() != t.texts[i]) area = ReportArea::fromTyped(t.texts[i]);
    }
    // The table is replaced, not merged: the report's earlier rows are all dropped.
    report.rows.clear();
    for (const auto &cells : t.rows) {
        calcudata::CalcuRow row;
        for (int col = 0; col < CellColumns; ++col)
            row[size_t(col) + 1] = cells.at(size_t(col));
        report.rows << row;
    }
    // Column 0 of each new row was left unset above; renumbering fills it, so the first row shows
    // 1.
    calcudata::renumberCalcuRows(report.rows);
}

} // namespace btp
