/*
 * Turns a report's entries into pages (the cover, the form, the grading sheet's pages and the
 * photo pages) and either writes each page as a numbered file in the Temp folder or keeps it in
 * memory, then draws a page from either source. encodePageFile and PageFileReader keep the same
 * layout: the magic, the kind, an int32 that depends on the kind, then GBK strings, each after its
 * byte count. pageContentOf sends strings through the same cutting and GBK round trip, so a page
 * kept in memory draws like one read back from its file. DrawPageFile reads the header to learn
 * the kind, clears the page, then reads the whole file again before drawPage picks the drawing by
 * kind.
 */
#include "PageFiles.h"

#include "AppError.h"
#include "AppState.h"
#include "CoverPage.h"
#include "DateText.h"
#include "DrawSetup.h"
#include "FileReason.h"
#include "FormPage.h"
#include "Gbk.h"
#include "GradingPage.h"
#include "PageSettings.h"
#include "PhotoAppendix.h"
#include "SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cerrno>

namespace {

const char *const FormatMessage = "文件格式不对...";
const char *const DrawMessage = "预览或打印错误!";

// Multi-line boxes are stored with CR LF between lines, whatever the editor used.
QString withCrLf(QString text)
{
    // The order matters: CR LF pairs are collapsed first so they do not become two breaks, then
    // lone CRs and the Unicode separators become LF, and only then does every LF become CR LF. For
    // example "a\r\nb\rc" becomes "a\nb\nc", then "a\r\nb\r\nc".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

void appendInt32(QByteArray &out, qint32 v)
{
    char b[4];
    // Little-endian whatever the host's byte order, as the reader expects.
    qToLittleEndian(v, b);
    out.append(b, 4);
}

void writePageFile(int n, int kind, const QStringList &strings)
{
    const QString dir = appState().dirPath(QStringLiteral("Temp"));
    if (!QDir().mkpath(dir)) {
        // errno is taken at once, before building the message can change it.
        const int err = errno;
        throw AppError(QStringLiteral("不能建立文件夹 %1：%2")
                           .arg(QDir::toNativeSeparators(dir), filereason::ofErrno(err)));
    }
    // The page file is written whole from the encoded bytes, at pageFilePath(n).
    SafeFile::writeWhole(pageFilePath(n), encodePageFile(kind, strings),
                         SafeFile::Durability::Scratch);
}

// Reads a page file within the limits of its format. Nothing is read past the file's end or
// past the 3000-byte limit of a string.
class PageFileReader
{
public:
    // CannotOpen keeps its reason in reason(); BadFormat covers every short read and every count
    // out of range.
    enum Status
    {
        Ok,
        CannotOpen,
        BadFormat
    };

    explicit PageFileReader(QString path) : m_path(std::move(path)) {}

    // Only a regular file: a pipe put in its place would block the drawing for good.
    Status open()
    {
        m_reason = SafeFile::openRegular(m_file, m_path);
        return m_reason.isEmpty() ? Ok : CannotOpen;
    }
    // Why open() failed.
    const QString &reason() const { return m_reason; }

    Status readHeader(qint32 *kind)
    {
        quint16 magic = 0;
        // The kind is read only after the magic matches; a file shorter than 6 bytes fails here.
        if (!readU16(&magic) || magic != PageFileMagic || !readI32(kind)) return BadFormat;
        return Ok;
    }

    Status readStrings(int count, QStringList *strings)
    {
        for (int i = 0; i < count; ++i) {
            qint32 n = 0;
            // The count is checked before anything is read, so a corrupt or negative count can
            // never ask for more than 3000 bytes.
            if (!readI32(&n) || n < 0 || n > PageFileStringLimit) return BadFormat;
            const QByteArray bytes = m_file.read(n);
            // A read cut short by the file's end gives fewer bytes than the count says.
            if (bytes.size() != n) return BadFormat;
            strings->append(gbk::decode(bytes));
        }
        return Ok;
    }

    bool skip(int bytes) { return m_file.read(bytes).size() == bytes; }

    // What follows the kind: the cover's row step is skipped, a sheet page gives its number of
    // strings; the others have a fixed number.
    Status readStringCount(qint32 kind, int *count)
    {
        // The cover's row step is read past and not used; its string count is the fixed 7.
        if (kind == CoverPageKind) {
            *count = CoverStringCount;
            return skip(4) ? Ok : BadFormat;
        }
        // Only the two kinds whose files hold a count arrive here; a sheet page may hold up to
        // 4000 strings and a photo page up to 64.
        if (kind == GradingPageKind || kind == PhotoPageKind) {
            const int limit = kind == GradingPageKind ? GradingStringLimit : PhotoStringLimit;
            qint32 n = 0;
            if (!readI32(&n) || n < 0 || n > limit) return BadFormat;
            *count = n;
            return Ok;
        }
        *count = FormStringCount;
        return Ok;
    }

private:
    bool readU16(quint16 *v)
    {
        char b[2];
        if (m_file.read(b, 2) != 2) return false;
        *v = qFromLittleEndian<quint16>(b);
        return true;
    }
    bool readI32(qint32 *v)
    {
        char b[4];
        if (m_file.read(b, 4) != 4) return false;
        *v = qFromLittleEndian<qint32>(b);
        return true;
    }

    QString m_path;
    QFile m_file;
    QString m_reason;
};

// Callers may spell the file name in another case ("1.tmp"); the name counts without regard
// to case, as on the system the page files were first made for.
QString resolvePageFile(const QString &fileName)
{
    const QFileInfo info(fileName);
    // An exact match is kept as it is. Otherwise the folder is searched without regard to case and
    // the first match wins. With no match the name is returned unchanged, and opening it fails
    // later with its reason.
    if (info.exists()) return fileName;
    const QDir dir = info.dir();
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        if (name.compare(info.fileName(), Qt::CaseInsensitive) == 0) return dir.filePath(name);
    }
    return fileName;
}

bool isPageKind(int kind)
{
    return kind == CoverPageKind || kind == FormPageKind || kind == GradingPageKind ||
           kind == PhotoPageKind;
}

[[noreturn]] void refuse(const char *message, const QString &reason = QString())
{
    const QString text = QString::fromUtf8(message);
    // The reason, when there is one, goes on a line of its own under the message.
    throw DrawError(reason.isEmpty() ? text : text + QLatin1Char('\n') + reason);
}

} // namespace

QString pageFilePath(int n)
{
    // For n = 3 this gives ".../Temp/3.Tmp".
    return appState().dirPath(QStringLiteral("Temp")) + QLatin1Char('/') + QString::number(n) +
           QStringLiteral(".Tmp");
}

QStringList coverStrings(const ReportEntries &e)
{
    // The order is the file order the cover drawing relies on; the count must stay
    // CoverStringCount (7).
    return {e.client,
            e.address,
            e.appraiser,
            e.assessor,
            e.authorizer,
            e.appraisalUnit,
            datetext::format(e.appraisalDate, datetext::ChineseDate)};
}

QStringList formStrings(const ReportEntries &e)
{
    // 25 strings in file order, matching FormStringCount; the first, the report number, heads the
    // form.
    return {e.number,
            e.client,
            e.linkPhone,
            datetext::format(e.trustDate, datetext::ChineseDate),
            e.address,
            e.owner,
            e.purpose,
            e.buildYear,
            e.structure,
            e.areaSum,
            e.planeShape,
            e.storeys,
            e.ownership,
            e.certificate,
            e.note,
            e.appraisalPurpose,
            withCrLf(e.circumstances),
            withCrLf(e.damageCause),
            withCrLf(e.conclusion),
            withCrLf(e.advice),
            e.appraisalUnit,
            e.appraiser,
            e.assessor,
            e.authorizer,
            datetext::format(e.appraisalDate, datetext::DottedDate)};
}

QByteArray encodePageFile(int kind, const QStringList &strings)
{
    QByteArray out;
    char magic[2];
    qToLittleEndian(PageFileMagic, magic);
    out.append(magic, 2);
    appendInt32(out, kind);
    // These extra fields must match readStringCount: the row step only for the cover, a count only
    // for sheet and photo pages.
    if (kind == CoverPageKind) appendInt32(out, CoverRowStep);
    if (kind == GradingPageKind || kind == PhotoPageKind)
        appendInt32(out, static_cast<qint32>(strings.size()));
    for (const QString &s : strings) {
        // The byte count is taken after cutting, so it never exceeds 3000 and passes the reader's
        // limit.
        const QByteArray bytes = gbk::encodeTruncated(s, PageFileStringLimit);
        appendInt32(out, static_cast<qint32>(bytes.size()));
        out.append(bytes);
    }
    return out;
}

namespace {

// The pages after the form, each with its kind: the grading sheet's, then the photos'. Page
// numbers count every page of the report.
QList<PageContent> pagesAfterForm(const ReportEntries &entries, const PageSettings &settings)
{
    QList<PageContent> pages;
    const int photoCount = photoPageCount(entries);
    // The cover and the form are pages 1 and 2.
    int next = 3;
    if (entries.gradingSheet) {
        const QList<QStringList> sheet =
            gradingPages(*entries.gradingSheet, settings, entries.number, next, photoCount);
        for (const QStringList &strings : sheet)
            pages << PageContent{GradingPageKind, strings};
        // With a sheet of 2 pages, next becomes 5 and the photos are numbered from 5 to 4 +
        // photoCount.
        next += int(sheet.size());
    }
    for (const QStringList &strings : photoPages(entries, next, next + photoCount - 1))
        pages << PageContent{PhotoPageKind, strings};
    return pages;
}

} // namespace

QList<PageContent> reportPages(const ReportEntries &entries, const PageSettings &settings)
{
    // Every page goes through pageContentOf, so pages in memory carry the same cut and converted
    // strings as the files.
    QList<PageContent> pages{pageContentOf(CoverPageKind, coverStrings(entries)),
                             pageContentOf(FormPageKind, formStrings(entries))};
    for (const PageContent &page : pagesAfterForm(entries, settings))
        pages << pageContentOf(page.kind, page.strings);
    return pages;
}

int WritePageFiles(const ReportEntries &entries, const PageSettings &settings)
{
    writePageFile(1, CoverPageKind, coverStrings(entries));
    writePageFile(2, FormPageKind, formStrings(entries));
    const QList<PageContent> after = pagesAfterForm(entries, settings);
    // Files are numbered in print order, right after 2.Tmp.
    for (int i = 0; i < after.size(); ++i)
        writePageFile(3 + i, after.at(i).kind, after.at(i).strings);
    return 2 + int(after.size());
}

int WritePageFiles(const ReportEntries &entries)
{
    // PageSettings() gives the initial paper for laying out the grading sheet.
    return WritePageFiles(entries, PageSettings());
}

void DrawSoftwareLine(Canvas &canvas, bool IsPreview, double PageWidth, double PageHeight,
                      double RightMargin, double FooterMargin, int DpiX, int DpiY)
{
    try {
        SetFont(canvas, QStringLiteral("Times New Roman"), FontStyle::Regular, 12, IsPreview, DpiX,
                DpiY);
        const QString text = QStringLiteral("【") + AppTitle() + QStringLiteral("】");
        const double w = TextWidthInch(canvas, text, DpiX);
        const double h = TextHeightInch(canvas, text, DpiY);
        // The box runs from 10 mm plus the text's width left of the right margin up to the right
        // margin. With left alignment the text therefore ends 10 mm short of the margin, and the
        // box's bottom sits on the footer margin.
        DrawText(canvas, text, AlignLeft, PageWidth - RightMargin - 10 * MMToInch - w,
                 PageHeight - FooterMargin - h, PageWidth - RightMargin, PageHeight - FooterMargin,
                 DpiX, DpiY);
    } catch (...) {
        rethrowDrawing(QStringLiteral("打印封面页脚错误!"));
    }
}

namespace {

struct PageFrame
{
    // drawPage converts these to inches, the unit the drawing functions take.
    double width, height, left, top, right, footer; // mm
};

// The cover or the form and the software line, on a page already cleared.
void drawPage(Canvas &canvas, bool IsPreview, const PageFrame &frame, int DpiX, int DpiY,
              const PageContent &content, const PageSettings &settings,
              const ReportEntries &entries)
{
    const double pageWidth = frame.width * MMToInch;
    const double pageHeight = frame.height * MMToInch;
    const double leftMargin = frame.left * MMToInch;
    const double topMargin = frame.top * MMToInch;
    const double rightMargin = frame.right * MMToInch;
    const double footerMargin = frame.footer * MMToInch;
    const QStringList &strings = content.strings;
    // Callers have already checked the kind with isPageKind, so the final branch is the form.
    if (content.kind == CoverPageKind) {
        DrawCoverPage(canvas, IsPreview, pageWidth, topMargin, leftMargin, rightMargin, DpiX, DpiY,
                      strings, settings);
    } else if (content.kind == GradingPageKind) {
        DrawGradingPage(canvas, IsPreview, topMargin, leftMargin, DpiX, DpiY, strings, settings);
    } else if (content.kind == PhotoPageKind) {
        DrawPhotoPage(canvas, IsPreview, topMargin, leftMargin, DpiX, DpiY, strings, settings,
                      entries);
    } else {
        DrawFormHeader(canvas, IsPreview, pageWidth, topMargin, leftMargin, rightMargin, DpiX, DpiY,
                       strings.value(0));
        // The form body starts 1 mm below the top margin.
        DrawFormBody(canvas, IsPreview, topMargin + 1 * MMToInch, leftMargin, DpiX, DpiY, strings,
                     settings, entries);
    }
    if (entries.softwareLine)
        DrawSoftwareLine(canvas, IsPreview, pageWidth, pageHeight, rightMargin, footerMargin, DpiX,
                         DpiY);
}

} // namespace

PageContent pageContentOf(int kind, const QStringList &strings)
{
    // As the file keeps them: cut to the file's limit and through GBK.
    PageContent content{kind, {}};
    for (const QString &s : strings)
        content.strings << gbk::decode(gbk::encodeTruncated(s, PageFileStringLimit));
    return content;
}

void DrawPageContent(Canvas &canvas, bool IsPreview, double PageWidth, double PageHeight,
                     double LeftMargin, double TopMargin, double RightMargin, double FooterMargin,
                     int DpiX, int DpiY, const PageContent &content, const PageSettings &settings,
                     const ReportEntries &entries)
{
    try {
        // The clearing is converted from mm to device pixels, with 5 more pixels to cover
        // rounding; for 210 mm at 300 dpi that is 2480 + 5 = 2485.
        canvas.fillRect(QRect(0, 0, nearestInt(PageWidth * MMToInch * DpiX) + 5,
                              nearestInt(PageHeight * MMToInch * DpiY) + 5));
        // A page of unknown kind is left cleared and blank.
        if (!isPageKind(content.kind)) return;
        drawPage(canvas, IsPreview,
                 {PageWidth, PageHeight, LeftMargin, TopMargin, RightMargin, FooterMargin}, DpiX,
                 DpiY, content, settings, entries);
    } catch (...) {
        rethrowDrawing(QString::fromUtf8(DrawMessage));
    }
}

void DrawPageFile(Canvas &canvas, bool IsPreview, double PageWidth, double PageHeight,
                  double LeftMargin, double TopMargin, double RightMargin, double FooterMargin,
                  int DpiX, int DpiY, const QString &fileName, const PageSettings &settings,
                  const ReportEntries &entries, const QSize &previewArea)
{
    try {
        const QString path = resolvePageFile(fileName);
        qint32 kind = 0;
        {
            PageFileReader header(path);
            // An open failure carries the system's reason; a bad header gives the format message.
            if (header.open() != PageFileReader::Ok) refuse(DrawMessage, header.reason());
            // A file cut short before its kind is as foreign as one with another magic.
            if (header.readHeader(&kind) != PageFileReader::Ok) refuse(FormatMessage);
        }

        if (IsPreview) {
            // The preview clears its whole pixel area instead of the paper's size.
            canvas.fillRect(QRect(QPoint(0, 0), previewArea));
        } else {
            canvas.fillRect(QRect(0, 0, nearestInt(PageWidth * MMToInch * DpiX) + 5,
                                  nearestInt(PageHeight * MMToInch * DpiY) + 5));
        }

        if (!isPageKind(kind)) return; // the page stays cleared

        QStringList strings;
        {
            // The reader only reads forward, so the file is opened again and its header read
            // again. The kind read the first time is the one used.
            PageFileReader reader(path);
            if (reader.open() != PageFileReader::Ok) refuse(DrawMessage, reader.reason());
            qint32 ignoredKind = 0;
            int count = 0;
            const bool ok = reader.readHeader(&ignoredKind) == PageFileReader::Ok &&
                            reader.readStringCount(kind, &count) == PageFileReader::Ok &&
                            reader.readStrings(count, &strings) == PageFileReader::Ok;
            // refuse throws inside the try, so the message reaches rethrowDrawing in the catch
            // below.
            if (!ok) refuse(FormatMessage);
        }

        drawPage(canvas, IsPreview,
                 {PageWidth, PageHeight, LeftMargin, TopMargin, RightMargin, FooterMargin}, DpiX,
                 DpiY, {kind, strings}, settings, entries);
    } catch (...) {
        rethrowDrawing(QString::fromUtf8(DrawMessage));
    }
}
