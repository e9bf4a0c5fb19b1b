/*
 * Rewrites, in place, the ToUnicode maps of a Qt-written PDF so that codes naming a CJK radical
 * name the ideograph that shares its glyph, and checks whether a PDF file is structurally whole. A
 * sorted radical-to-ideograph table is searched by ideographOf, fixCode rewrites one four-digit
 * hex code found in a map line, and fixPdfTextLayer walks every begincmap…endcmap block and
 * decides which codes on each bfchar or bfrange line are destinations. Every rewrite keeps the
 * byte length, so offsets found before a rewrite stay valid afterwards and the file's
 * cross-reference table still holds. pdfDefect is independent of the rest: it reads the trailer,
 * the xref table and each in-use object header.
 */
#include "PdfText.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <iterator>

namespace {

// CJK fonts draw each of these radicals with the glyph of an ideograph; Qt's PDF writer names
// the glyph by the lowest code point that maps to it, so the text layer holds the radical.
// The ideograph of the same glyph (as the Noto CJK SC fonts map them).
const struct
{
    // The code point as it appears in the map, looked up by ideographOf.
    ushort radical;
    // What is written in its place; nonzero in every entry, since 0 is the "not found" answer of
    // ideographOf.
    ushort ideograph;
} RadicalIdeographs[] = {
    {0x2e82, 0x4e5b}, {0x2e83, 0x4e5a}, {0x2e85, 0x4ebb}, {0x2e89, 0x5202}, {0x2e8b, 0x353e},
    {0x2e8e, 0x5140}, {0x2e8f, 0x5c23}, {0x2e90, 0x5c22}, {0x2e92, 0x5df3}, {0x2e93, 0x5e7a},
    {0x2e94, 0x5f51}, {0x2e95, 0x5f50}, {0x2e96, 0x5fc4}, {0x2e98, 0x624c}, {0x2e99, 0x6535},
    {0x2e9b, 0x65e1}, {0x2e9e, 0x6b7a}, {0x2e9f, 0x6bcd}, {0x2ea0, 0x6c11}, {0x2ea1, 0x6c35},
    {0x2ea3, 0x706c}, {0x2ea4, 0x722b}, {0x2ea6, 0x4e2c}, {0x2ea8, 0x72ad}, {0x2eab, 0x7f52},
    {0x2ead, 0x793b}, {0x2eaf, 0x7cf9}, {0x2eb0, 0x7e9f}, {0x2eb1, 0x7f53}, {0x2eb2, 0x7f52},
    {0x2eb3, 0x34c1}, {0x2eb9, 0x8002}, {0x2eba, 0x8080}, {0x2ebe, 0x8279}, {0x2ebf, 0xfa5e},
    {0x2ec0, 0xfa5d}, {0x2ec1, 0x864e}, {0x2ec2, 0x8864}, {0x2ec3, 0x8980}, {0x2ec5, 0x89c1},
    {0x2ec6, 0x89d2}, {0x2ec8, 0x8ba0}, {0x2ec9, 0x8d1d}, {0x2ecb, 0x8f66}, {0x2ecc, 0x8fb6},
    {0x2ed0, 0x9485}, {0x2ed1, 0x9577}, {0x2ed2, 0x9578}, {0x2ed3, 0x957f}, {0x2ed4, 0x95e8},
    {0x2ed6, 0x961d}, {0x2ed8, 0x9752}, {0x2ed9, 0x97e6}, {0x2eda, 0x9875}, {0x2edb, 0x98ce},
    {0x2edc, 0x98de}, {0x2edd, 0x98df}, {0x2edf, 0x98e0}, {0x2ee0, 0x9963}, {0x2ee2, 0x9a6c},
    {0x2ee3, 0x9aa8}, {0x2ee4, 0x9b3c}, {0x2ee5, 0x9c7c}, {0x2ee6, 0x9e1f}, {0x2ee7, 0x5364},
    {0x2ee8, 0x9ea6}, {0x2ee9, 0x9ec4}, {0x2eea, 0x9efe}, {0x2eeb, 0x6589}, {0x2eec, 0x9f50},
    {0x2eee, 0x9f7f}, {0x2eef, 0x7adc}, {0x2ef0, 0x9f99}, {0x2ef1, 0x9f9c}, {0x2ef2, 0x4e80},
    {0x2ef3, 0x9f9f}, {0x2f00, 0x4e00}, {0x2f01, 0x4e28}, {0x2f02, 0x4e36}, {0x2f03, 0x4e3f},
    {0x2f04, 0x4e59}, {0x2f05, 0x4e85}, {0x2f06, 0x4e8c}, {0x2f07, 0x4ea0}, {0x2f08, 0x4eba},
    {0x2f09, 0x513f}, {0x2f0a, 0x5165}, {0x2f0b, 0x516b}, {0x2f0c, 0x5182}, {0x2f0d, 0x5196},
    {0x2f0e, 0x51ab}, {0x2f0f, 0x51e0}, {0x2f10, 0x51f5}, {0x2f11, 0x5200}, {0x2f12, 0x529b},
    {0x2f13, 0x52f9}, {0x2f14, 0x5315}, {0x2f15, 0x531a}, {0x2f16, 0x5338}, {0x2f17, 0x5341},
    {0x2f18, 0x535c}, {0x2f19, 0x5369}, {0x2f1a, 0x5382}, {0x2f1b, 0x53b6}, {0x2f1c, 0x53c8},
    {0x2f1d, 0x53e3}, {0x2f1e, 0x56d7}, {0x2f1f, 0x571f}, {0x2f20, 0x58eb}, {0x2f21, 0x5902},
    {0x2f22, 0x590a}, {0x2f23, 0x5915}, {0x2f24, 0x5927}, {0x2f25, 0x5973}, {0x2f26, 0x5b50},
    {0x2f27, 0x5b80}, {0x2f28, 0x5bf8}, {0x2f29, 0x5c0f}, {0x2f2a, 0x5c22}, {0x2f2b, 0x5c38},
    {0x2f2c, 0x5c6e}, {0x2f2d, 0x5c71}, {0x2f2e, 0x5ddb}, {0x2f2f, 0x5de5}, {0x2f30, 0x5df1},
    {0x2f31, 0x5dfe}, {0x2f32, 0x5e72}, {0x2f33, 0x5e7a}, {0x2f34, 0x5e7f}, {0x2f35, 0x5ef4},
    {0x2f36, 0x5efe}, {0x2f37, 0x5f0b}, {0x2f38, 0x5f13}, {0x2f3a, 0x5f61}, {0x2f3b, 0x5f73},
    {0x2f3c, 0x5fc3}, {0x2f3d, 0x6208}, {0x2f3e, 0x6237}, {0x2f3f, 0x624b}, {0x2f40, 0x652f},
    {0x2f41, 0x6534}, {0x2f42, 0x6587}, {0x2f43, 0x6597}, {0x2f44, 0x65a4}, {0x2f45, 0x65b9},
    {0x2f46, 0x65e0}, {0x2f47, 0x65e5}, {0x2f48, 0x66f0}, {0x2f49, 0x6708}, {0x2f4a, 0x6728},
    {0x2f4b, 0x6b20}, {0x2f4c, 0x6b62}, {0x2f4d, 0x6b79}, {0x2f4e, 0x6bb3}, {0x2f4f, 0x6bcb},
    {0x2f50, 0x6bd4}, {0x2f51, 0x6bdb}, {0x2f52, 0x6c0f}, {0x2f53, 0x6c14}, {0x2f54, 0x6c34},
    {0x2f55, 0x706b}, {0x2f56, 0x722a}, {0x2f57, 0x7236}, {0x2f58, 0x723b}, {0x2f59, 0x723f},
    {0x2f5a, 0x7247}, {0x2f5b, 0x7259}, {0x2f5c, 0x725b}, {0x2f5d, 0x72ac}, {0x2f5e, 0x7384},
    {0x2f5f, 0x7389}, {0x2f60, 0x74dc}, {0x2f61, 0x74e6}, {0x2f62, 0x7518}, {0x2f63, 0x751f},
    {0x2f64, 0x7528}, {0x2f65, 0x7530}, {0x2f66, 0x758b}, {0x2f67, 0x7592}, {0x2f68, 0x7676},
    {0x2f69, 0x767d}, {0x2f6a, 0x76ae}, {0x2f6b, 0x76bf}, {0x2f6c, 0x76ee}, {0x2f6d, 0x77db},
    {0x2f6e, 0x77e2}, {0x2f6f, 0x77f3}, {0x2f70, 0x793a}, {0x2f71, 0x79b8}, {0x2f72, 0x79be},
    {0x2f73, 0x7a74}, {0x2f74, 0x7acb}, {0x2f75, 0x7af9}, {0x2f76, 0x7c73}, {0x2f77, 0x7cf8},
    {0x2f78, 0x7f36}, {0x2f79, 0x7f51}, {0x2f7a, 0x7f8a}, {0x2f7b, 0x7fbd}, {0x2f7c, 0x8001},
    {0x2f7d, 0x800c}, {0x2f7e, 0x8012}, {0x2f7f, 0x8033}, {0x2f80, 0x807f}, {0x2f81, 0x8089},
    {0x2f82, 0x81e3}, {0x2f83, 0x81ea}, {0x2f84, 0x81f3}, {0x2f85, 0x81fc}, {0x2f86, 0x820c},
    {0x2f87, 0x821b}, {0x2f88, 0x821f}, {0x2f89, 0x826e}, {0x2f8a, 0x8272}, {0x2f8b, 0x8278},
    {0x2f8c, 0x864d}, {0x2f8d, 0x866b}, {0x2f8e, 0x8840}, {0x2f8f, 0x884c}, {0x2f90, 0x8863},
    {0x2f91, 0x897e}, {0x2f92, 0x898b}, {0x2f94, 0x8a00}, {0x2f95, 0x8c37}, {0x2f96, 0x8c46},
    {0x2f97, 0x8c55}, {0x2f98, 0x8c78}, {0x2f99, 0x8c9d}, {0x2f9a, 0x8d64}, {0x2f9b, 0x8d70},
    {0x2f9c, 0x8db3}, {0x2f9d, 0x8eab}, {0x2f9e, 0x8eca}, {0x2f9f, 0x8f9b}, {0x2fa0, 0x8fb0},
    {0x2fa1, 0x8fb5}, {0x2fa2, 0x9091}, {0x2fa3, 0x9149}, {0x2fa4, 0x91c6}, {0x2fa5, 0x91cc},
    {0x2fa6, 0x91d1}, {0x2fa7, 0x9577}, {0x2fa8, 0x9580}, {0x2fa9, 0x961c}, {0x2faa, 0x96b6},
    {0x2fab, 0x96b9}, {0x2fac, 0x96e8}, {0x2fad, 0x9751}, {0x2fae, 0x975e}, {0x2faf, 0x9762},
    {0x2fb0, 0x9769}, {0x2fb1, 0x97cb}, {0x2fb2, 0x97ed}, {0x2fb3, 0x97f3}, {0x2fb4, 0x9801},
    {0x2fb5, 0x98a8}, {0x2fb6, 0x98db}, {0x2fb7, 0x98df}, {0x2fb8, 0x9996}, {0x2fb9, 0x9999},
    {0x2fba, 0x99ac}, {0x2fbc, 0x9ad8}, {0x2fbd, 0x9adf}, {0x2fbe, 0x9b25}, {0x2fbf, 0x9b2f},
    {0x2fc0, 0x9b32}, {0x2fc1, 0x9b3c}, {0x2fc2, 0x9b5a}, {0x2fc3, 0x9ce5}, {0x2fc4, 0x9e75},
    {0x2fc5, 0x9e7f}, {0x2fc6, 0x9ea5}, {0x2fc7, 0x9ebb}, {0x2fc8, 0x9ec3}, {0x2fc9, 0x9ecd},
    {0x2fca, 0x9ed1}, {0x2fcb, 0x9ef9}, {0x2fcc, 0x9efd}, {0x2fcd, 0x9f0e}, {0x2fce, 0x9f13},
    {0x2fcf, 0x9f20}, {0x2fd0, 0x9f3b}, {0x2fd1, 0x9f4a}, {0x2fd2, 0x9f52}, {0x2fd3, 0x9f8d},
    {0x2fd5, 0x9fa0},
};

// Binary search, so the table must stay sorted by radical in ascending order; an entry out of
// order can make lookups miss. Answers 0 for any code not in the table, which callers treat as
// "leave it".
ushort ideographOf(ushort code)
{
    const auto *end = std::end(RadicalIdeographs);
    const auto *it =
        std::lower_bound(std::begin(RadicalIdeographs), end, code,
                         [](const auto &entry, ushort c) { return entry.radical < c; });
    // lower_bound gives the first entry not below code; it is a hit only when its radical equals
    // code exactly.
    return it != end && it->radical == code ? it->ideograph : 0;
}

// Rewrites a 4-digit hex code at pos when it names a radical; the length stays the same.
bool fixCode(QByteArray &pdf, qsizetype pos)
{
    bool ok = false;
    // The four characters at pos are parsed as hex. A non-hex character makes ok false, and the
    // code is then left alone.
    const ushort code = QByteArray(pdf.constData() + pos, 4).toUShort(&ok, 16);
    const ushort ideograph = ok ? ideographOf(code) : 0;
    if (!ideograph) return false;
    // number(…, 16) gives lower-case digits without leading zeros, so it is upper-cased and padded
    // back to four characters. For example 0x34c1 gives "34c1", then "34C1". The length check at
    // the call site and these four characters keep the file the same size.
    pdf.replace(pos, 4, QByteArray::number(ideograph, 16).toUpper().rightJustified(4, '0'));
    return true;
}

} // namespace

// Counts the codes rewritten; 0 means the buffer is unchanged.
int fixPdfTextLayer(QByteArray &pdf)
{
    // Only the destinations of the ToUnicode maps change: in "bfchar" lines the second code,
    // in "bfrange" lines the codes after the range, unless a range maps to a run of code points.
    static const QRegularExpression charLine(
        QStringLiteral("^<[0-9A-Fa-f]{4}> <([0-9A-Fa-f]{4})>$"));
    // Captures the range's low and high source codes and everything after them, so the destination
    // form can be told apart.
    static const QRegularExpression rangeLine(
        QStringLiteral("^<([0-9A-Fa-f]{4})> <([0-9A-Fa-f]{4})> (.*)$"));
    int fixed = 0;
    qsizetype from = 0;
    while (true) {
        // Each pass handles one CMap; from moves past its end, so the maps are visited in file
        // order and none twice.
        const qsizetype begin = pdf.indexOf("begincmap", from);
        if (begin < 0) break;
        const qsizetype end = pdf.indexOf("endcmap", begin);
        // A begincmap with no endcmap after it ends the scan; codes after it are not touched.
        if (end < 0) break;
        // Which kind of block the current line lies in. A line starting with "end" (endbfchar,
        // endbfrange) closes it, so lines outside these blocks are never rewritten.
        enum
        {
            None,
            Chars,
            Ranges
        } section = None;
        qsizetype lineStart = begin;
        while (lineStart < end) {
            qsizetype lineEnd = pdf.indexOf('\n', lineStart);
            // The last line of the block may have no newline before endcmap; it is cut off there.
            if (lineEnd < 0 || lineEnd > end) lineEnd = end;
            // Trimmed only for matching. Positions for rewriting are searched in the raw bytes
            // from lineStart, so leading blanks do no harm.
            const QString line =
                QString::fromLatin1(pdf.constData() + lineStart, lineEnd - lineStart).trimmed();
            if (line.endsWith(QLatin1String("beginbfchar"))) {
                section = Chars;
            } else if (line.endsWith(QLatin1String("beginbfrange"))) {
                section = Ranges;
            } else if (line.startsWith(QLatin1String("end"))) {
                section = None;
            } else if (section == Chars) {
                const auto m = charLine.match(line);
                if (m.hasMatch())
                    fixed += fixCode(pdf, pdf.indexOf('<', pdf.indexOf('<', lineStart) + 1) + 1);
            } else if (section == Ranges) {
                const auto m = rangeLine.match(line);
                if (m.hasMatch()) {
                    const QString rest = m.captured(3);
                    // A range whose low and high codes are equal maps a single code, so its one
                    // destination may be rewritten like a bfchar entry.
                    const bool single =
                        m.captured(1).compare(m.captured(2), Qt::CaseInsensitive) == 0;
                    // A range of the form "<lo> <hi> <start>" with lo below hi maps to consecutive
                    // code points, so changing start would shift every code in it; only array
                    // destinations and single-code ranges are rewritten.
                    if (rest.startsWith(QLatin1Char('[')) || single) {
                        // Every code after the second one is a destination.
                        qsizetype pos = lineStart;
                        // Skips past the two closing brackets of the source codes, so the search
                        // below starts at the destinations.
                        for (int k = 0; k < 2; ++k)
                            pos = pdf.indexOf('>', pos) + 1;
                        while (true) {
                            pos = pdf.indexOf('<', pos);
                            if (pos < 0 || pos >= lineEnd) break;
                            // Only a code of exactly four hex digits ('>' five bytes after '<') is
                            // rewritten; longer destinations such as surrogate pairs are passed
                            // over.
                            if (pos + 5 < lineEnd && pdf.at(pos + 5) == '>')
                                fixed += fixCode(pdf, pos + 1);
                            // One byte on, so indexOf does not find the same '<' again.
                            pos += 1;
                        }
                    }
                }
            }
            // Because fixCode keeps the length, lineEnd and end computed before a rewrite still
            // point at the same bytes.
            lineStart = lineEnd + 1;
        }
        from = end;
    }
    return fixed;
}

// Opening for ReadWrite fails on a missing or read-only file, which answers false without reading.
bool fixPdfTextLayer(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return false;
    QByteArray pdf = file.readAll();
    // Nothing rewritten: the file is not written at all.
    if (fixPdfTextLayer(pdf) == 0) return true;
    // Same length: the cross-reference offsets stay valid.
    return file.seek(0) && file.write(pdf) == pdf.size() && file.flush();
}

// Each check depends on the one before, so the first fault found is the one named. An empty string
// means no fault was found.
QString pdfDefect(const QByteArray &pdf)
{
    if (!pdf.startsWith("%PDF-")) return QStringLiteral("没有PDF文件头");
    const qsizetype eof = pdf.lastIndexOf("%%EOF");
    // Only whitespace may follow the last %%EOF (5 bytes); anything else counts as a missing end.
    if (eof < 0 || !pdf.mid(eof + 5).trimmed().isEmpty()) return QStringLiteral("缺少文件结尾");
    const qsizetype start = pdf.lastIndexOf("startxref", eof);
    if (start < 0) return QStringLiteral("缺少交叉引用表的位置");
    bool ok = false;
    // The number between "startxref" (9 bytes) and %%EOF. It must point before startxref and at
    // the bytes "xref".
    const qint64 xref = pdf.mid(start + 9, eof - start - 9).trimmed().toLongLong(&ok);
    if (!ok || xref < 0 || xref >= start || pdf.mid(xref, 4) != "xref")
        return QStringLiteral("交叉引用表的位置不对");
    const qsizetype trailer = pdf.indexOf("trailer", xref);
    if (trailer < 0) return QStringLiteral("缺少文件尾字典");
    // simplified() turns the table into single-space-separated words, so line ends and padding do
    // not matter.
    const QList<QByteArray> words = pdf.mid(xref + 4, trailer - xref - 4).simplified().split(' ');
    // Subsections: "first count", then count entries "offset generation n|f".
    qsizetype i = 0;
    // Example: "0 3 0000000000 65535 f 0000000015 00000 n 0000000079 00000 n" is one subsection
    // with first 0 and count 3 (9 entry words). Entry k = 1 expects "1 0 obj" at offset 15,
    // because "00000" becomes 0 through toInt; the next subsection starts 11 words on.
    while (i + 1 < words.size()) {
        const qint64 first = words.at(i).toLongLong(&ok);
        if (!ok) return QStringLiteral("交叉引用表不完整");
        const qint64 count = words.at(i + 1).toLongLong(&ok);
        // A count that would run past the words read means the table was cut short.
        if (!ok || count < 0 || i + 2 + 3 * count > words.size())
            return QStringLiteral("交叉引用表不完整");
        for (qint64 k = 0; k < count; ++k) {
            const qsizetype at = i + 2 + 3 * k;
            // Free entries ('f') are skipped; only in-use objects are checked.
            if (words.at(at + 2) != "n") continue;
            const qint64 offset = words.at(at).toLongLong(&ok);
            const QByteArray head = QByteArray::number(first + k) + ' ' +
                                    QByteArray::number(words.at(at + 1).toInt()) + " obj";
            // The object must start before the xref table and begin with exactly "number
            // generation obj" at its offset.
            if (!ok || offset < 0 || offset >= xref || pdf.mid(offset, head.size()) != head)
                return QStringLiteral("对象 %1 不在它应在的位置").arg(first + k);
        }
        i += 2 + 3 * count;
    }
    return QString();
}
