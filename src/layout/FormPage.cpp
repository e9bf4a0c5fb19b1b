#include "FormPage.h"

#include "DateText.h"
#include "DrawPage.h"
#include "DrawSetup.h"
#include "PageSettings.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

enum class FormFont
{
    Heading,
    Cell,
    Remarks
};

// Draws the form in mm relative to the table's top-left corner (L, T0).
class FormPainter
{
public:
    FormPainter(Canvas &canvas, bool isPreview, double t0, double l, int dpiX, int dpiY,
                double width)
        : m_canvas(canvas), m_preview(isPreview), m_t0(t0), m_l(l), m_dpiX(dpiX), m_dpiY(dpiY),
          m_width(width)
    {
    }

    double width() const { return m_width; }

    void font(FormFont f)
    {
        switch (f) {
        case FormFont::Heading:
            SetFont(m_canvas, QStringLiteral("黑体"), FontStyle::Bold, 10, m_preview, m_dpiX,
                    m_dpiY);
            break;
        case FormFont::Cell:
            SetFont(m_canvas, QStringLiteral("Times New Roman"), FontStyle::Regular, 10, m_preview,
                    m_dpiX, m_dpiY);
            break;
        case FormFont::Remarks:
            SetFont(m_canvas, QStringLiteral("宋体"), FontStyle::Regular, 10, m_preview, m_dpiX,
                    m_dpiY);
            break;
        }
    }

    void hline(double y, double x1, double x2, bool thick)
    {
        pen(thick);
        DrawLine(m_canvas, m_dpiX, m_dpiY, x(x1), this->y(y), x(x2), this->y(y));
    }

    void vline(double x, double y1, double y2, bool thick)
    {
        pen(thick);
        DrawLine(m_canvas, m_dpiX, m_dpiY, this->x(x), y(y1), this->x(x), y(y2));
    }

    // Thick left and right borders of the table between y1 and y2.
    void borders(double y1, double y2)
    {
        vline(0, y1, y2, true);
        vline(m_width, y1, y2, true);
    }

    // Text placed in a cell's text rectangle.
    void cellText(const QString &text, TextAlign align, double x1, double x2, double y1, double y2)
    {
        DrawText(m_canvas, text, align, x(x1 + 1), y(y1 + 1), x(x2 - 1), y(y2 - 0.5), m_dpiX,
                 m_dpiY);
    }

    // A cell drawing its four sides and its text.
    void cell(double x1, double x2, double y1, double y2, bool thickLeft, bool thickRight,
              const QString &text, TextAlign align)
    {
        hline(y1, x1, x2, false);
        hline(y2, x1, x2, false);
        vline(x1, y1, y2, thickLeft);
        vline(x2, y1, y2, thickRight);
        cellText(text, align, x1, x2, y1, y2);
    }

    // A row of cells across the table; the outer sides are thick.
    struct Cell
    {
        double width;
        QString text;
        TextAlign align;
    };
    void row(double y1, double y2, const QList<Cell> &cells)
    {
        double x1 = 0;
        for (int i = 0; i < cells.size(); ++i) {
            // The last cell ends on the table's edge, whatever the widths add up to.
            const double x2 = i + 1 == cells.size() ? m_width : x1 + cells.at(i).width;
            cell(x1, x2, y1, y2, i == 0, i + 1 == cells.size(), cells.at(i).text,
                 cells.at(i).align);
            x1 = x2;
        }
    }

    // A heading band of the full width with its own frame.
    void section(double y1, double y2, const QString &text, bool thickTop, bool ruled)
    {
        if (ruled) {
            hline(y1, 0, m_width, thickTop);
            hline(y2, 0, m_width, false);
        }
        borders(y1, y2);
        font(FormFont::Heading);
        cellText(text, AlignLeft, 0, m_width, y1, y2);
    }

    // A text box from y = d, height h; returns where the next section starts.
    double box(double d, int h, const QString &heading, const QString &text, int budget,
               bool remarksFontPerLine)
    {
        hline(d, 0, m_width, false);
        borders(d, d + 5);
        font(FormFont::Heading);
        cellText(heading, AlignLeft, 0, m_width, d, d + 5);
        const QStringList lines = boxLines(text, budget);
        for (int k = 1; k <= lines.size(); ++k) {
            if (remarksFontPerLine) font(FormFont::Remarks);
            const double top = d + 5 + 4 * (k - 1);
            const double bottom = d + 5 + 4 * k;
            DrawClippedText(m_canvas, lines.at(k - 1), AlignLeft, x(1), y(top + 1), x(m_width - 1),
                            y(bottom - 0.5), m_dpiX, m_dpiY);
        }
        borders(d, d + h - 1);
        hline(d + h - 1, 0, m_width, false);
        return d + h - 1;
    }

    // How many lines box() draws for the text.
    int boxLineCount(const QString &text, int budget) { return int(boxLines(text, budget).size()); }

private:
    // The box's lines: WrapText, except that a line also ends before a character that would
    // take it past the clip on the right, which would lose the rest of it on paper, and that
    // no line begins with a closing punctuation mark.
    QStringList boxLines(const QString &text, int budget)
    {
        const CanvasFont font = clippedTextFont(m_dpiY);
        WrapRules rules;
        rules.width = nearestInt(m_dpiX * x(m_width - 1)) - nearestInt(m_dpiX * x(1));
        rules.measure = growingLineWidth(m_canvas, font);
        rules.closingPunctuation = true;
        try {
            return wrapLines(text, budget, rules);
        } catch (...) {
            return WrapText(text, budget); // drawing the lines reports the canvas failure
        }
    }

    double x(double mm) const { return m_l + mm * MMToInch; }
    double y(double mm) const { return m_t0 + mm * MMToInch; }
    void pen(bool thick)
    {
        m_canvas.setPenWidth(thick ? ThickPenWidth(m_preview) : ThinPenWidth(m_preview));
    }

    Canvas &m_canvas;
    bool m_preview;
    double m_t0;
    double m_l;
    int m_dpiX;
    int m_dpiY;
    double m_width;
};

} // namespace

int TableWidth(const PageSettings &settings)
{
    return 42 + 2 * settings.ClientWidth;
}

QStringList WrapText(const QString &text, int budget)
{
    return wrapLines(text, budget, WrapRules());
}

bool isClosingPunctuation(QChar c)
{
    static const QString marks = QStringLiteral("，。、；：？！）］｝」』》〉】〕〗”’…．,.;:?!)");
    return marks.contains(c);
}

namespace {

// Chinese characters, kana, Hangul syllables and the CJK and full-width marks: in the box font
// none of them joins with, combines into or is kerned against a neighbour, so a line's advance
// grows by exactly the advance of such a character added to it.
bool standsAlone(QChar c)
{
    const char16_t u = c.unicode();
    const bool cjk = (u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xAC00 && u <= 0xD7A3) ||
                     (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) ||
                     (u >= 0xFF01 && u <= 0xFF60) || (u >= 0xFFE0 && u <= 0xFFE6);
    if (!cjk) return false;
    switch (c.category()) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
        return false;
    default:
        return true;
    }
}

} // namespace

std::function<int(const QString &)> growingLineWidth(Canvas &canvas, const CanvasFont &font)
{
    // Advances are not whole units (Noto Serif CJK's ideographs are 1/64 unit short of the
    // em at many sizes, its Hangul about 0.97 em), so the advances are added up unrounded and
    // the sum is rounded once, as the whole line's width is. Measuring the whole line again
    // for each character made the report page take 40 ms.
    struct Last
    {
        QString line;
        double advance = 0;
    };
    auto last = std::make_shared<Last>();
    return [&canvas, font, last](const QString &line) {
        const qsizetype n = last->line.size();
        const bool grown = n > 0 && line.size() == n + 1 && standsAlone(line.at(n)) &&
                           standsAlone(line.at(n - 1)) && line.startsWith(last->line);
        const double advance = grown ? last->advance + canvas.fontTextAdvance(font, line.right(1))
                                     : canvas.fontTextAdvance(font, line);
        last->line = line;
        last->advance = advance;
        return static_cast<int>(std::floor(advance + 0.5));
    };
}

namespace {

// A line of a text box with its byte counts (1 per character below 128, 2 per other).
struct WrapLine
{
    QString text;
    qint64 bytes = 0;

    static qint64 bytesOf(const QString &ch)
    {
        return ch.size() == 2 ? 4 : (ch.at(0).unicode() < 128 ? 1 : 2);
    }
    void add(const QString &ch)
    {
        text += ch;
        bytes += bytesOf(ch);
    }
    // The last character (a surrogate pair counts as one).
    QString last() const
    {
        const qsizetype n = text.size();
        if (n >= 2 && text.at(n - 1).isLowSurrogate() && text.at(n - 2).isHighSurrogate())
            return text.right(2);
        return text.right(1);
    }
    QString takeLast()
    {
        const QString ch = last();
        text.chop(ch.size());
        bytes -= bytesOf(ch);
        return ch;
    }
    void clear()
    {
        text.clear();
        bytes = 0;
    }
};

} // namespace

QStringList wrapLines(const QString &text, int budget, const WrapRules &rules)
{
    QStringList lines;
    WrapLine line;
    const qint64 limit = 2 * static_cast<qint64>(std::max(budget, 0));
    const qsizetype n = text.size();
    const bool byWidth = static_cast<bool>(rules.measure);
    auto fits = [&](const QString &s) { return !byWidth || rules.measure(s) <= rules.width; };
    // A closing mark may stand at the end of a line as long as its left half (where the ink of
    // the full-width marks lies) is within the width.
    auto hangs = [&](const QString &s, const QString &mark) {
        return !byWidth || rules.measure(s + mark) - rules.measure(mark) / 2 <= rules.width;
    };
    // The line ends; when the next line would begin with a closing mark, the mark is kept on
    // this line if it hangs, or this line's last character goes along with it.
    auto endLine = [&](qsizetype next) -> qsizetype {
        while (rules.closingPunctuation && next < n && isClosingPunctuation(text.at(next))) {
            const QString mark(text.at(next));
            if (hangs(line.text, mark)) {
                line.add(mark);
                ++next;
                continue;
            }
            // The marks at the line's end and the character before them go along together.
            WrapLine kept = line;
            QString carried;
            while (kept.text.size() > kept.last().size() && isClosingPunctuation(kept.last().at(0)))
                carried.prepend(kept.takeLast());
            if (kept.text.size() > kept.last().size()) {
                carried.prepend(kept.takeLast());
                lines << kept.text;
                line.clear();
                for (qsizetype k = 0; k < carried.size(); ++k) {
                    const bool pair = carried.at(k).isHighSurrogate() && k + 1 < carried.size();
                    line.add(carried.mid(k, pair ? 2 : 1));
                    k += pair ? 1 : 0;
                }
                return next;
            }
            break;
        }
        lines << line.text;
        line.clear();
        return next;
    };

    qsizetype i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n')) {
            lines << line.text;
            line.clear();
            if (i + 2 == n) // a text that ends with CR LF gives a last, empty line
                lines << QString();
            i += 2;
            continue;
        }
        // A character outside the basic plane is never split across two lines.
        const bool pair = c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate();
        const QString ch = pair ? text.mid(i, 2) : QString(c);
        if (byWidth && !line.text.isEmpty() && !fits(line.text + ch)) {
            // Width break before ch (endLine keeps or carries for a closing mark).
            const qsizetype next = endLine(i);
            if (next > i) { // ch and maybe more marks went onto the ended line
                i = next;
                continue;
            }
        }
        line.add(ch);
        i += ch.size();
        if (line.bytes > limit) {
            // The character that passes the budget stays on its line.
            i = endLine(i);
        }
    }
    if (!line.text.isEmpty()) lines << line.text;
    return lines;
}

void DrawFormHeader(Canvas &canvas, bool IsPreview, double PageWidth, double TopMargin,
                    double LeftMargin, double RightMargin, int DpiX, int DpiY,
                    const QString &fileNo)
{
    try {
        const double mm = MMToInch;
        SetFont(canvas, QStringLiteral("黑体"), FontStyle::Regular, 20, IsPreview, DpiX, DpiY);
        DrawText(canvas, QStringLiteral("房屋安全鉴定报告"), AlignCenter, LeftMargin, TopMargin,
                 PageWidth - RightMargin, TopMargin + 8 * mm, DpiX, DpiY);
        SetFont(canvas, QStringLiteral("宋体"), FontStyle::Regular, 10, IsPreview, DpiX, DpiY);
        const double h = TextHeightInch(canvas, fileNo, DpiY);
        const double w = TextWidthInch(canvas, fileNo, DpiX);
        DrawText(canvas, fileNo, AlignLeft, PageWidth - RightMargin - 15 * mm - w,
                 TopMargin + 18 * mm - h, PageWidth - RightMargin, TopMargin + 18 * mm, DpiX, DpiY);
    } catch (...) {
        rethrowDrawing(QStringLiteral("打印表格表头错误!"));
    }
}

namespace {

using Cell = FormPainter::Cell;

// What the form shows: its strings, numbered from 1 as the page file lists them, the page
// settings and the entries read while drawing.
struct FormContent
{
    const QStringList &strings;
    const PageSettings &settings;
    const ReportEntries &live;

    QString s(int n) const { return strings.value(n - 1); }
};

// 一: the client's row.
void drawClientSection(FormPainter &f, const FormContent &c)
{
    const int cw = c.settings.ClientWidth;
    const int pw = c.settings.PhoneWidth;
    f.section(18, 23, QStringLiteral("一、委托单位/个人情况"), true, true);

    f.font(FormFont::Cell);
    f.row(23, 28,
          {Cell{18, QStringLiteral("委 托 人"), AlignCenter}, Cell{double(cw), c.s(2), AlignLeft},
           Cell{11, QStringLiteral("电话"), AlignCenter}, Cell{double(pw), c.s(3), AlignCenter},
           Cell{18, QStringLiteral("委托日期"), AlignCenter},
           Cell{double(cw - pw - 5), c.s(4), AlignCenter}});
}

// 二: five rows of two fields each, then the remarks.
void drawHouseSection(FormPainter &f, const FormContent &c)
{
    const int cw = c.settings.ClientWidth;
    f.section(28, 33, QStringLiteral("二、房屋情况"), false, true);

    const QString houseRows[5][4] = {
        {QStringLiteral("房屋地址"), c.s(5), QStringLiteral("产  权  人"), c.s(6)},
        {QStringLiteral("房屋用途"), c.s(7), QStringLiteral("建造年份"), c.s(8)},
        {QStringLiteral("结构类型"), c.s(9), QStringLiteral("建筑面积"),
         c.s(10) + QStringLiteral("㎡")},
        {QStringLiteral("平面形式"), c.s(11), QStringLiteral("层      数"), c.s(12)},
        {QStringLiteral("产权性质"), c.s(13), QStringLiteral("产权证编号"), c.s(14)},
    };
    for (int i = 0; i < 5; ++i) {
        const TextAlign value = i == 0 ? AlignLeft : AlignCenter;
        f.font(FormFont::Cell);
        f.row(33 + 5 * i, 38 + 5 * i,
              {Cell{18, houseRows[i][0], AlignCenter}, Cell{double(cw), houseRows[i][1], value},
               Cell{24, houseRows[i][2], AlignCenter}, Cell{double(cw), houseRows[i][3], value}});
    }

    f.font(FormFont::Remarks);
    f.cell(0, 18, 58, 63, true, false, QStringLiteral("备    注"), AlignCenter);
    f.font(FormFont::Remarks);
    f.cell(18, f.width(), 58, 63, false, true, c.s(15), AlignLeft);
}

// The four text boxes 四 to 七: the form string each shows, its height in the page settings,
// its heading, and whether its lines are in the remarks font.
struct TextBox
{
    int string;
    int PageSettings::*height;
    const char16_t *heading;
    bool remarksFont;
};
constexpr TextBox TextBoxes[] = {
    {17, &PageSettings::ApprCircsRowCount, u"四、鉴定情况：", false},
    {18, &PageSettings::ShatterReasonRowCount, u"五、损坏原因分析：", true},
    {19, &PageSettings::ApprConclusionRowCount, u"六、鉴定结论：", false},
    {20, &PageSettings::DisposalAdviRowCount, u"七、处理建议：", false},
};

// 三 to 七: the purpose and the four text boxes; returns where box 七 ends.
double drawBoxes(FormPainter &f, const FormContent &c)
{
    f.section(63, 68, QStringLiteral("三、房屋安全鉴定目的：") + c.s(16), false, true);

    double d = 68;
    for (const TextBox &box : TextBoxes)
        d = f.box(d, c.settings.*box.height, QString::fromUtf16(box.heading), c.s(box.string),
                  c.settings.RowMaxCharCount, box.remarksFont);
    return d;
}

// 八 and 九 from E down, then the signature block: rows of 4 and 5 mm, texts in the 5-mm
// rows, and the thick bottom edge.
void drawStaffAndSignatures(FormPainter &f, const FormContent &c, double E)
{
    f.section(E, E + 5, QStringLiteral("八、检测鉴定人员：") + c.live.inspectors, false, true);
    f.section(E + 5, E + 10, QStringLiteral("九、鉴定单位技术负责人签章："), false, false);

    auto named = [](int switchValue, const QString &name) {
        return switchValue == 1 ? name : QString();
    };
    const QString date = datetext::format(c.live.appraisalDate, datetext::ChineseDate);
    const struct
    {
        double height;
        QString first;
        QString second;
    } rows[7] = {
        {4, QString(), QString()},
        {5, QStringLiteral("鉴定人：") + named(c.settings.CovPrnSelAppraisor, c.live.appraiser),
         QStringLiteral("鉴定单位（公章）：") + c.live.appraisalUnit},
        {4, QString(), QString()},
        {5, QStringLiteral("审核人：") + named(c.settings.CovPrnSelAssessor, c.live.assessor),
         QStringLiteral("鉴定日期：") + date},
        {4, QString(), QString()},
        {5,
         QStringLiteral("审定人：") + named(c.settings.CovPrnSelAuthorizedMan, c.live.authorizer),
         QString()},
        {4, QString(), QString()},
    };
    f.font(FormFont::Cell);
    double top = E + 10;
    for (const auto &r : rows) {
        const double bottom = top + r.height;
        f.borders(top, bottom);
        if (!r.first.isEmpty()) f.cellText(r.first, AlignLeft, 0, f.width(), top, bottom);
        if (!r.second.isEmpty()) f.cellText(r.second, AlignLeft, 90, f.width(), top, bottom);
        top = bottom;
    }
    f.hline(E + 41, 0, f.width(), true);
}

} // namespace

QList<BoxOverflow> formBoxOverflows(Canvas &canvas, double L, int DpiX, int DpiY,
                                    const QStringList &strings, const PageSettings &settings)
{
    FormPainter f(canvas, true, 0, L, DpiX, DpiY, TableWidth(settings));
    QList<BoxOverflow> over;
    for (const TextBox &box : TextBoxes) {
        // A line k takes the band from 5 + 4(k - 1) to 5 + 4k below the box's top, and the
        // frame ends 1 mm above the next box.
        const int room = qMax(0, (settings.*box.height - 6) / 4);
        const int lines = f.boxLineCount(strings.value(box.string - 1), settings.RowMaxCharCount);
        if (lines > room) {
            QString heading = QString::fromUtf16(box.heading);
            heading.chop(1); // the colon
            over.append({heading, lines, room});
        }
    }
    return over;
}

void DrawFormBody(Canvas &canvas, bool IsPreview, double T0, double L, int DpiX, int DpiY,
                  const QStringList &strings, const PageSettings &settings,
                  const ReportEntries &live)
{
    FormPainter f(canvas, IsPreview, T0, L, DpiX, DpiY, TableWidth(settings));
    const FormContent c{strings, settings, live};
    drawClientSection(f, c);
    drawHouseSection(f, c);
    const double E = drawBoxes(f, c);
    drawStaffAndSignatures(f, c, E);
}

namespace {

// The form's height below the top margin without its four boxes: one mm to T0, 68 mm down to
// box 四, and 37 mm from the end of box 七 to the bottom edge (E + 41 less the boxes' own mm).
constexpr int FormFixedHeight = 1 + 105;
// Columns outside the two client-width columns of table B: 18 + 24.
constexpr int FormFixedWidth = 42;
// Smallest usable sizes: a client column for a name, a box for its heading and a line.
constexpr int MinClientWidth = 30;
constexpr int MinBoxHeight = 10;

} // namespace

FormExtent formExtent(const PageSettings &s)
{
    FormExtent e;
    e.width = TableWidth(s);
    e.right = s.LeftMargin + e.width;
    e.bottom = s.TopMargin + FormFixedHeight + s.ApprCircsRowCount + s.ShatterReasonRowCount +
               s.ApprConclusionRowCount + s.DisposalAdviRowCount;
    return e;
}

QString formFitNote(const PageSettings &s)
{
    const FormExtent e = formExtent(s);
    QStringList notes;
    // The width as it lands on the paper: from the paper's edge, the left margin included.
    if (e.right > s.PageWidth)
        notes << QStringLiteral("表格宽 %1 毫米，超出纸张 %2 毫米")
                     .arg(e.right)
                     .arg(e.right - s.PageWidth);
    if (e.bottom > s.PageHeight)
        notes << QStringLiteral("表格下边超出纸张 %1 毫米").arg(e.bottom - s.PageHeight);
    else if (e.bottom > s.PageHeight - s.BottomMargin)
        notes << QStringLiteral("表格下边伸进下边距 %1 毫米")
                     .arg(e.bottom - (s.PageHeight - s.BottomMargin));
    return notes.join(QStringLiteral("；"));
}

bool fitFormToPaper(PageSettings &s)
{
    const int roomX = s.PageWidth - s.LeftMargin - s.RightMargin - FormFixedWidth;
    const int roomY = s.PageHeight - s.TopMargin - s.BottomMargin - FormFixedHeight;
    if (roomX < 2 * MinClientWidth || roomY < 4 * MinBoxHeight) return false;

    const int client = roomX / 2;
    // The telephone column keeps its share of the client column and leaves the client row's
    // last column (ClientWidth - PhoneWidth - 5) its room.
    const double share = s.ClientWidth > 0 && s.PhoneWidth >= 0
                             ? double(s.PhoneWidth) / s.ClientWidth
                             : double(PageSettings().PhoneWidth) / PageSettings().ClientWidth;
    const int phone = qBound(0, int(std::lround(share * client)), client - 5);

    int *boxes[] = {&s.ApprCircsRowCount, &s.ShatterReasonRowCount, &s.ApprConclusionRowCount,
                    &s.DisposalAdviRowCount};
    const PageSettings initial;
    const int initialBoxes[] = {initial.ApprCircsRowCount, initial.ShatterReasonRowCount,
                                initial.ApprConclusionRowCount, initial.DisposalAdviRowCount};
    qint64 total = 0;
    for (int *b : boxes)
        total += qMax(0, *b);
    int heights[4];
    int used = 0;
    for (int i = 0; i < 4; ++i) {
        const qint64 weight = total > 0 ? qMax(0, *boxes[i]) : initialBoxes[i];
        const qint64 sum = total > 0 ? total : 148;
        heights[i] = qMax(MinBoxHeight, int(weight * roomY / sum));
        used += heights[i];
    }
    // Minimums may have taken more than the room: the tallest boxes give it back.
    while (used > roomY) {
        int tallest = 0;
        for (int i = 1; i < 4; ++i)
            if (heights[i] > heights[tallest]) tallest = i;
        --heights[tallest];
        --used;
    }
    heights[0] += roomY - used; // what rounding left goes to the inspection box

    s.ClientWidth = client;
    s.PhoneWidth = phone;
    for (int i = 0; i < 4; ++i)
        *boxes[i] = heights[i];
    return true;
}
