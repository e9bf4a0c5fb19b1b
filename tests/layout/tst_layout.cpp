/*
 * Tests the drawing of the report's cover and form pages: the rounding helpers, font sizing,
 * wrapping with its character budget and closing punctuation, the bytes of page files and the
 * refusal of damaged ones, and where lines and texts land. Pages are drawn onto a RecordingCanvas,
 * which keeps each operation for inspection, or onto a QPainter over an image or a PDF where real
 * glyph metrics matter. Each slot gets a fresh temporary application folder, reset process state,
 * a scripted prompter and a FixedReportSource holding the sample entries, which slots change
 * through entries() before writing page files.
 */
#include "AppError.h"
#include "AppState.h"
#include "BoxTexts.h"
#include "DrawPage.h"
#include "DrawSetup.h"
#include "Fonts.h"
#include "FormPage.h"
#include "Gbk.h"
#include "PageSettings.h"
#include "PainterCanvas.h"
#include "ProcessState.h"
#include "RecordingCanvas.h"
#include "SampleReport.h"
#include "ScriptedPrompter.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <memory>

using Op = RecordingCanvas::Op;
using Kind = RecordingCanvas::Kind;

namespace {

// The message with which a page file that opens but is malformed or cut short is refused; a file
// that cannot be opened gives another message.
const QString FormatMessage = QStringLiteral("文件格式不对...");

// Logical units of a page coordinate in mm, as lines are placed.
int units(double mm, int dpi = 600)
{
    // Rounded up, as lines are placed; for example 272 mm at 100 dpi is 100 × 272 / 25.4 ≈ 1070.9,
    // so 1071.
    return RoundUp(dpi * mm * MMToInch);
}

// One unit of slack, for values rounded one way in the code and another way in the test.
bool near(double a, double b)
{
    return qAbs(a - b) <= 1.0;
}

// Four bytes, little-endian, as page files store kinds and string lengths.
QByteArray le32(qint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// A page-file string: its byte count as four little-endian bytes, then the bytes; an empty string
// is the count alone.
QByteArray str(const QByteArray &bytes)
{
    return le32(bytes.size()) + bytes;
}

// Operations of one kind, in drawing order.
QList<Op> opsOf(const RecordingCanvas &c, Kind kind)
{
    QList<Op> out;
    for (const Op &op : c.ops) {
        if (op.kind == kind) out << op;
    }
    return out;
}

// The first plain or clipped text equal to text, or nullptr; the pointer points into c.ops and
// lasts only as long as c stays unchanged.
const Op *textOp(const RecordingCanvas &c, const QString &text)
{
    for (const Op &op : c.ops) {
        if ((op.kind == Kind::Text || op.kind == Kind::ClippedText) && op.text == text) return &op;
    }
    return nullptr;
}

// A line from (x1, y1) to (x2, y2) in mm, within a unit.
const Op *lineOp(const RecordingCanvas &c, double x1, double y1, double x2, double y2)
{
    // Both ends are compared in the direction drawn, so the same line drawn the other way round
    // does not match.
    for (const Op &op : c.ops) {
        if (op.kind == Kind::Line && near(op.from.x(), units(x1)) && near(op.from.y(), units(y1)) &&
            near(op.to.x(), units(x2)) && near(op.to.y(), units(y2)))
            return &op;
    }
    return nullptr;
}

// The failure a drawing hands to its caller, empty when it drew.
QString drawingFailure(const std::function<void()> &draw)
{
    // Only DrawError is turned into a message; any other exception still leaves the slot.
    try {
        draw();
    } catch (const DrawError &e) {
        return e.message();
    }
    return {};
}

} // namespace

class TestLayout : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScriptedPrompter> m_prompter;
    // The entries the page files are written from and drawn with; slots replace them through
    // entries().
    std::unique_ptr<FixedReportSource> m_source;

    void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        // Creates or truncates the file at path and writes the bytes.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QByteArray readFile(const QString &path)
    {
        QFile f(path);
        // A file that cannot be opened reads as empty, so a missing page file compares as no
        // bytes.
        if (!f.open(QIODevice::ReadOnly)) return {};
        return f.readAll();
    }

    // Draws a page file as the printer does: A4, margins of the initial settings, 600 dpi,
    // with the entries of the report (the fixture's without).
    void drawPrinted(Canvas &canvas, const QString &file, const ReportEntries *entries = nullptr)
    {
        // The initial settings, A4 and their margins, for every page drawn this way.
        const PageSettings ps;
        DrawPageFile(canvas, false, ps.PageWidth, ps.PageHeight, ps.LeftMargin, ps.TopMargin,
                     ps.RightMargin, ps.FooterMargin, 600, 600, file, ps,
                     entries ? *entries : m_source->reportEntries());
    }
    // Writes the page files of the fixture's current entries and returns how many were written.
    int writePageFiles() { return WritePageFiles(m_source->reportEntries()); }

private slots:
    // Where the form lies on the paper, and what the user is told when it runs past it.
    void formFitNote_data()
    {
        // Field=value pairs separated by spaces; each field name is looked up among the settings'
        // column names.
        QTest::addColumn<QString>("change"); // field=value pairs on the initial settings
        QTest::addColumn<QString>("note");
        QTest::newRow("A4, initial") << ""
                                     << "";
        // The note gives by how much the form overruns the paper in width and in height.
        QTest::newRow("B5") << "PageWidth=182 PageHeight=257"
                            << "表格宽 193 毫米，超出纸张 11 毫米；表格下边超出纸张 15 毫米";
        QTest::newRow("left margin pushes it off") << "LeftMargin=40"
                                                   << "表格宽 218 毫米，超出纸张 8 毫米";
        QTest::newRow("into the bottom margin") << "ApprCircsRowCount=93"
                                                << "表格下边伸进下边距 5 毫米";
        QTest::newRow("landscape A4") << "PageWidth=297 PageHeight=210"
                                      << "表格下边超出纸张 62 毫米";
    }
    void formFitNote()
    {
        QFETCH(QString, change);
        QFETCH(QString, note);
        PageSettings s;
        for (const QString &pair : change.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QStringList kv = pair.split(QLatin1Char('='));
            // Names must resolve to index 1 or above, the range intField is used with.
            const int i = int(PageSettings::columnNames().indexOf(kv.at(0)));
            QVERIFY(i >= 1);
            s.intField(i) = kv.at(1).toInt();
        }
        QCOMPARE(::formFitNote(s), note);

        // Fitting: the form fills the paper within its margins exactly, or, when the paper is
        // too small for a usable form, nothing changes.
        PageSettings fitted = s;
        // Fitting must succeed from every row: the right edge within 1 mm inside the right margin,
        // the bottom exactly on the bottom margin, and no note left.
        QVERIFY(fitFormToPaper(fitted));
        const FormExtent e = formExtent(fitted);
        QVERIFY(e.right <= s.PageWidth - s.RightMargin &&
                e.right >= s.PageWidth - s.RightMargin - 1);
        QCOMPARE(e.bottom, s.PageHeight - s.BottomMargin);
        QCOMPARE(::formFitNote(fitted), QString());
        // Fitting keeps the phone column at most ClientWidth − 5 and the circumstances box more
        // rows than the damage cause box.
        QVERIFY(fitted.PhoneWidth <= fitted.ClientWidth - 5);
        QVERIFY(fitted.ApprCircsRowCount > fitted.ShatterReasonRowCount);

        // Paper of 120 × 150 mm is too small for a usable form: fitting reports failure and leaves
        // every setting as it was.
        PageSettings tiny = s;
        tiny.PageWidth = 120;
        tiny.PageHeight = 150;
        const PageSettings before = tiny;
        QVERIFY(!fitFormToPaper(tiny));
        QVERIFY(tiny == before);
    }

    void initTestCase() { installFontSubstitutions(); }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        resetProcessState();
        appState().appDir = m_dir->path();
        m_prompter = std::make_unique<ScriptedPrompter>();
        m_source = std::make_unique<FixedReportSource>(sampleReportEntries());
    }

    void cleanup()
    {
        m_prompter.reset();
        m_source.reset();
        m_dir.reset();
    }

    void roundingRules_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("roundUp");
        QTest::addColumn<int>("nearest");
        QTest::addColumn<int>("trunc");
        QTest::newRow("whole") << 3.0 << 3 << 3 << 3;
        QTest::newRow("just above") << 3.0001 << 4 << 3 << 3;
        QTest::newRow("99.2") << 99.2 << 100 << 99 << 99;
        QTest::newRow("zero") << 0.0 << 0 << 0 << 0;
        // nearestInt rounds halves to even: 2.5 gives 2 and 3.5 gives 4; truncInt drops the
        // fraction toward zero.
        QTest::newRow("half to even down") << 2.5 << 3 << 2 << 2;
        QTest::newRow("half to even up") << 3.5 << 4 << 4 << 3;
        // RoundUp gives 0 for a negative value rather than rounding it up to −1.
        QTest::newRow("negative") << -1.5 << 0 << -2 << -1;
        // All three saturate at INT_MAX when the value is beyond 32 bits.
        QTest::newRow("beyond 32 bits") << 1e12 << INT_MAX << INT_MAX << INT_MAX;
    }
    void roundingRules()
    {
        QFETCH(double, x);
        QFETCH(int, roundUp);
        QCOMPARE(RoundUp(x), roundUp);
        QFETCH(int, nearest);
        QCOMPARE(nearestInt(x), nearest);
        QFETCH(int, trunc);
        QCOMPARE(truncInt(x), trunc);
    }

    void setFont_data()
    {
        QTest::addColumn<bool>("preview");
        QTest::addColumn<bool>("portrait");
        QTest::addColumn<int>("dpiX");
        QTest::addColumn<int>("dpiY");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("pixelSize");
        // 9 points at 1200 dpi down
        QTest::newRow("printer finer down, portrait") << false << true << 600 << 1200 << 10 << 150;
        QTest::newRow("printer finer down, landscape")
            << false << false << 600 << 1200 << 10 << 167;
        // 10 × 600 / 72 ≈ 83.3, so 83; the screen title below is 20 × 96 / 72 ≈ 26.7, so 27.
        QTest::newRow("printer square") << false << true << 600 << 600 << 10 << 83;
        // The preview keeps the full size even where the printer would shrink it.
        QTest::newRow("preview") << true << true << 600 << 1200 << 10 << 167;
        QTest::newRow("screen title") << true << true << 96 << 96 << 20 << 27;
    }
    void setFont()
    {
        QFETCH(bool, preview);
        QFETCH(bool, portrait);
        QFETCH(int, dpiX);
        QFETCH(int, dpiY);
        QFETCH(int, size);
        // The canvas is built portrait or landscape, which the pixel size depends on.
        RecordingCanvas canvas(portrait);
        SetFont(canvas, QStringLiteral("黑体"), FontStyle::Bold, size, preview, dpiX, dpiY);
        QFETCH(int, pixelSize);
        QCOMPARE(canvas.font().pixelSize, pixelSize);
        QCOMPARE(canvas.font().family, QStringLiteral("黑体"));
        QVERIFY(canvas.font().bold);
        QVERIFY(m_prompter->calls.isEmpty());
    }

    void wrapText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("budget");
        QTest::addColumn<QStringList>("lines");
        const QString fang = QStringLiteral("房");
        // A character joins the line while it holds fewer than 2 × budget + 1 half-widths, a
        // full-width character counting two: budget 3 holds seven narrow characters, and the
        // eighth starts a new line.
        QTest::newRow("seven narrow")
            << QStringLiteral("abcdefg") << 3 << QStringList{QStringLiteral("abcdefg")};
        QTest::newRow("eight narrow")
            << QStringLiteral("abcdefgh") << 3
            << QStringList{QStringLiteral("abcdefg"), QStringLiteral("h")};
        // CR LF ends a line and is not drawn.
        QTest::newRow("CR LF between Chinese")
            << QStringLiteral("房屋\r\n安") << 3
            << QStringList{QStringLiteral("房屋"), QStringLiteral("安")};
        QTest::newRow("empty") << QString() << 3 << QStringList();
        // A trailing CR LF gives an empty last line; empty text gives no lines at all.
        QTest::newRow("trailing CR LF")
            << QStringLiteral("ab\r\n") << 3 << QStringList{QStringLiteral("ab"), QString()};
        // Budget 49 allows 99 half-widths: the 50th full-width character starts at 98 and is let
        // in, ending at 100.
        QTest::newRow("full-width budget 49")
            << fang.repeated(51) << 49 << QStringList{fang.repeated(50), fang};
        // Budget 2 allows 5 half-widths: a, then two full-width characters reach 5, so b starts
        // the next line.
        QTest::newRow("mixed widths") << QStringLiteral("a房屋b") << 2
                                      << QStringList{QStringLiteral("a房屋"), QStringLiteral("b")};
        // A surrogate pair is never split between lines.
        QTest::newRow("pair kept whole")
            << QStringLiteral("a😀b") << 1 << QStringList{QStringLiteral("a😀"), QStringLiteral("b")};
    }
    void wrapText()
    {
        QFETCH(QString, text);
        QFETCH(int, budget);
        QFETCH(QStringList, lines);
        QCOMPARE(WrapText(text, budget), lines);
    }

    // Drawing shows no box (it may run on a worker): the first step that fails ends the page
    // with its message and the canvas's reason, for the caller to tell.
    void primitiveFailures_data()
    {
        QTest::addColumn<int>("primitive");
        QTest::addColumn<QString>("message");
        QTest::newRow("SetFont") << 0 << QStringLiteral("设置字体错误!");
        QTest::newRow("TextHeightInch") << 1 << QStringLiteral("计算文本高度错误!");
        QTest::newRow("TextWidthInch") << 2 << QStringLiteral("计算文本宽度错误!");
        QTest::newRow("DrawLine") << 3 << QStringLiteral("画线错误!");
        QTest::newRow("DrawText centred") << 4 << QStringLiteral("计算文本宽度错误!");
        QTest::newRow("DrawClippedText") << 5 << QStringLiteral("计算文本高度错误!");
        QTest::newRow("cover") << 6 << QStringLiteral("设置字体错误!");
        QTest::newRow("form header") << 7 << QStringLiteral("设置字体错误!");
    }
    void primitiveFailures()
    {
        QFETCH(int, primitive);
        RecordingCanvas canvas;
        // A failing canvas makes every primitive fail, so the first step of each drawing decides
        // the message.
        canvas.failing = true;
        const QString t = QStringLiteral("房屋");
        const PageSettings ps;
        const QString failure = drawingFailure([&] {
            switch (primitive) {
            case 0:
                SetFont(canvas, t, FontStyle::Regular, 10, true, 96, 96);
                break;
            case 1:
                TextHeightInch(canvas, t, 96);
                break;
            case 2:
                TextWidthInch(canvas, t, 96);
                break;
            case 3:
                DrawLine(canvas, 96, 96, 0, 0, 1, 1);
                break;
            case 4:
                // Centring measures the text's width before drawing it, so the width failure comes
                // first.
                DrawText(canvas, t, AlignCenter, 0, 0, 1, 1, 96, 96);
                break;
            case 5:
                // A clipped text measures its height first.
                DrawClippedText(canvas, t, AlignLeft, 0, 0, 1, 1, 96, 96);
                break;
            case 6:
                // The cover and the form header fail at their first font setting.
                DrawCoverPage(canvas, true, 8, 0.7, 0.6, 0.6, 96, 96, QStringList(), ps);
                break;
            default:
                DrawFormHeader(canvas, true, 8, 0.7, 0.6, 0.6, 96, 96, t);
                break;
            }
        });
        QFETCH(QString, message);
        // The step's message, then the canvas's reason on a second line.
        QCOMPARE(failure, message + QStringLiteral("\n画布故障。"));
        QVERIFY(m_prompter->calls.isEmpty());
    }

    void textPlacement()
    {
        RecordingCanvas canvas;
        // 10 points at 600 dpi: 10 × 600 / 72 ≈ 83 units.
        SetFont(canvas, QStringLiteral("宋体"), FontStyle::Regular, 10, true, 600, 600); // 83 units
        // Centred text wider than its band starts left of it; a band lower than the font puts
        // the cell's top above the band.
        const QString wide = QStringLiteral("房").repeated(10); // 830 units
        // The band runs from 600 to 900 units across with its centre at 750; a text 830 wide
        // starts at 750 − 415 = 335. Down, the band runs 600 to 660 with its centre at 630; minus
        // half the 83-unit font is 588.5, truncated to 588, above the band's top.
        DrawText(canvas, wide, AlignCenter, 1.0, 1.0, 1.5, 1.1, 600, 600);
        QCOMPARE(canvas.ops.last().from,
                 QPoint(nearestInt(600 * 1.25 - 415), truncInt(630 - 41.5)));
        QVERIFY(canvas.ops.last().from.x() < 600 && canvas.ops.last().from.y() < 600);

        // The clip is one canvas-font cell high around the band's centre (2 units lower),
        // whatever the band's height; the text comes in its own 12-point font.
        for (const double bandMm : {2.5, 10.0}) {
            const double top = 10 * MMToInch;
            const double bottom = (10 + bandMm) * MMToInch;
            DrawClippedText(canvas, QStringLiteral("鉴定"), AlignLeft, 20 * MMToInch, top,
                            50 * MMToInch, bottom, 600, 600);
            const Op &op = canvas.ops.last();
            QCOMPARE(op.kind, Kind::ClippedText);
            QVERIFY(near(op.rect.height(), 83));
            QVERIFY(near(op.rect.top() + op.rect.height() / 2.0, 600 * (top + bottom) / 2 + 2));
            QCOMPARE(op.rect.left(), nearestInt(600 * 20 * MMToInch));
            QCOMPARE(op.rect.right() + 1, nearestInt(600 * 50 * MMToInch));
            QCOMPARE(op.from, op.rect.topLeft());
            QCOMPARE(op.font.family, QStringLiteral("宋体"));
            // The clipped text comes in 12 points, 12 × 600 / 72 = 100 units.
            QCOMPARE(op.font.pixelSize, 100);
        }
        QCOMPARE(canvas.font().pixelSize, 83); // the canvas font is left alone
        QVERIFY(m_prompter->calls.isEmpty());
    }

    void closingPunctuation_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("budget");
        // With a width, each full-width character is 10 wide and each narrow one 5.
        QTest::addColumn<int>("width"); // 0: the budget alone
        QTest::addColumn<QStringList>("lines");
        // Full-width characters are 10 wide, narrow ones 5.
        QTest::newRow("comma hangs in its left half")
            << QStringLiteral("房房房，房") << 49 << 35
            << QStringList{QStringLiteral("房房房，"), QStringLiteral("房")};
        // With width 30 the comma's left half reaches 35 and does not fit, so the character before
        // it moves with it to the next line rather than the line starting with a comma.
        QTest::newRow("no room: the last character comes along")
            << QStringLiteral("房房房，房") << 49 << 30
            << QStringList{QStringLiteral("房房"), QStringLiteral("房，房")};
        // Budget 2 alone breaks after the third character; the closing marks after it stay on that
        // line as there is no width to keep to.
        QTest::newRow("marks after the budget stay on the line")
            << QStringLiteral("房房房。」房") << 2 << 0
            << QStringList{QStringLiteral("房房房。」"), QStringLiteral("房")};
        QTest::newRow("budget break, mark does not fit")
            << QStringLiteral("房房房）房") << 2 << 30
            << QStringList{QStringLiteral("房房"), QStringLiteral("房）房")};
        // An opening mark is not held back to the line before: the line breaks in front of it as
        // usual.
        QTest::newRow("opening marks are left alone")
            << QStringLiteral("房房房（房") << 49 << 30
            << QStringList{QStringLiteral("房房房"), QStringLiteral("（房")};
        // Full-width closing brackets are treated as closing marks like the comma.
        for (const QString &mark :
             {QStringLiteral("］"), QStringLiteral("｝"), QStringLiteral("〗")}) {
            QTest::newRow(qPrintable(QStringLiteral("full-width ") + mark))
                << QStringLiteral("房房房%1房").arg(mark) << 49 << 30
                << QStringList{QStringLiteral("房房"), QStringLiteral("房%1房").arg(mark)};
        }
    }
    void closingPunctuation()
    {
        QFETCH(QString, text);
        QFETCH(int, budget);
        QFETCH(int, width);
        QFETCH(QStringList, lines);
        WrapRules rules;
        rules.closingPunctuation = true;
        // A width of 0 in the data leaves rules.width and rules.measure unset, so only the budget
        // breaks lines.
        if (width > 0) {
            rules.width = width;
            rules.measure = [](const QString &s) { return RecordingCanvas::widthOf(s, 10); };
        }
        QCOMPARE(wrapLines(text, budget, rules), lines);
    }

    void boxLinesNeverStartWithClosingMarks()
    {
        // A text full of punctuation, through the real form: nothing lost, no line begins with
        // a closing mark, every line keeps to the box but for the left half of a hung mark.
        PageSettings ps;
        RecordingCanvas canvas;
        ReportEntries e = sampleReportEntries();
        QString text;
        // Forty pieces, each one to six characters of a word followed by one or two marks taken
        // from the list in turn.
        for (int i = 0; i < 40; ++i)
            text += QStringLiteral("房屋安全鉴定").left(1 + i % 6) +
                    QStringLiteral("，。」）、；：？！").mid(i % 9, 1 + i % 2);
        e.circumstances = text;
        // The form's top at 19 mm and its left edge at 15 mm, given in inches.
        DrawFormBody(canvas, false, 19 * MMToInch, 15 * MMToInch, 600, 600, formStrings(e), ps, e);
        QString drawn;
        int lines = 0;
        for (const Op &op : opsOf(canvas, Kind::ClippedText)) {
            // Only lines taken from this text are checked; empty lines and other fields are
            // skipped.
            if (op.text.isEmpty() || !text.contains(op.text)) continue;
            ++lines;
            drawn += op.text;
            QVERIFY2(!isClosingPunctuation(op.text.at(0)), qPrintable(op.text));
            // A line that ends in a closing mark may pass the clip by half that mark's width.
            const QString mark =
                isClosingPunctuation(op.text.back()) ? op.text.right(1) : QString();
            QVERIFY(RecordingCanvas::widthOf(op.text, op.font.pixelSize) -
                        RecordingCanvas::widthOf(mark, op.font.pixelSize) / 2 <=
                    op.rect.width());
        }
        QVERIFY(lines > 3);
        // Joined again, the lines give back the text: no character lost or doubled.
        QCOMPARE(drawn, text);
    }

    void clippedTextKeepsWholeGlyphs()
    {
        // Box text at 600 dpi under a 10-point canvas font: the 12-point comma keeps its tail
        // below the baseline, exactly as drawn without a clip.
        const QString text = QStringLiteral("年，月。日，");
        auto render = [&](bool clipped) {
            QImage image(1200, 300, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            PainterCanvas canvas(painter);
            SetFont(canvas, QStringLiteral("黑体"), FontStyle::Bold, 10, false, 600, 600);
            if (clipped) {
                // A band from 0.1 inch down, 3.5 mm high, 1.9 inches wide at 600 dpi.
                DrawClippedText(canvas, text, AlignLeft, 0.1, 0.1, 1.9, 0.1 + 3.5 * MMToInch, 600,
                                600);
            } else {
                // The same position the clipped drawing computes: band top plus half of what the
                // band leaves beside the canvas font's text height, 2 units lower, truncated; 60
                // is 0.1 inch at 600 dpi.
                const int y = truncInt(
                    600 * (0.1 + (3.5 * MMToInch - canvas.textHeight(text) / 600.0) / 2) + 2);
                // The 12-point font clipped text is drawn in, not the 10-point canvas font.
                canvas.setFont(clippedTextFont(600));
                canvas.drawText(60, y, text);
            }
            return image;
        };
        const QImage clipped = render(true);
        // Pixel for pixel equal: the clip cut nothing from the glyphs.
        QCOMPARE(clipped, render(false));
        int ink = 0;
        for (int y = 0; y < clipped.height(); ++y)
            for (int x = 0; x < clipped.width(); ++x)
                ink += qGray(clipped.pixel(x, y)) < 128;
        // Enough ink that the comparison is not between two blank images.
        QVERIFY(ink > 1000);
    }

    void pageFileBytes()
    {
        ReportEntries e;
        e.number = QStringLiteral("A1");
        e.client = QStringLiteral("张三");
        e.appraiser = QStringLiteral("李四");
        e.circumstances = QStringLiteral("a\nb");
        e.trustDate = QDate(2004, 3, 5);
        e.appraisalDate = QDate(2004, 3, 5);
        m_source->entries() = e;
        // A cover file and a form file.
        QCOMPARE(writePageFiles(), 2);

        const QByteArray empty = QByteArray::fromHex("00000000");
        const QByteArray date = QByteArray::fromHex("32303034c4ea33d4c235c8d5"); // 2004年3月5日
        const QByteArray cover = readFile(appState().appDir + QStringLiteral("/Temp/1.Tmp"));
        // The cover's header: magic, page kind and one more 32-bit field before its strings.
        QCOMPARE(cover.left(10), QByteArray::fromHex("55aa0100000009000000"));
        // Every string is length-prefixed; fields left empty are written as a count of zero.
        QCOMPARE(cover, QByteArray::fromHex("55aa0100000009000000") +
                            str(QByteArray::fromHex("d5c5c8fd")) + empty +
                            str(QByteArray::fromHex("c0eecbc4")) + empty + empty + empty +
                            str(date));

        // The form's header is magic and kind only, six bytes, then its strings in order.
        QByteArray form = QByteArray::fromHex("55aa03000000") + str("A1") +
                          str(QByteArray::fromHex("d5c5c8fd")) + empty + str(date);
        for (int i = 5; i <= 16; ++i)
            form += empty;
        // The circumstances' "\n" is written as "\r\n".
        form += str("a\r\nb") + empty + empty + empty;                        // 17 to 20
        form += empty + str(QByteArray::fromHex("c0eecbc4")) + empty + empty; // 21 to 24
        // The last string is the appraisal date in digits and dots, unlike the cover's form of the
        // date.
        form += str("2004.03.05");
        QCOMPARE(readFile(appState().appDir + QStringLiteral("/Temp/2.Tmp")), form);
    }

    void longTextCutWhole_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("bytes");
        // Strings are cut at 3000 bytes, two per full-width character: 1500 fit exactly.
        QTest::newRow("fits exactly") << QStringLiteral("房").repeated(1500) << 3000;
        // 1501 characters lose the last one, never half a character.
        QTest::newRow("one character over") << QStringLiteral("房").repeated(1501) << 3000;
        // 1 + 2 × 1499 = 2999 bytes; one more character would make 3001, so the cut stops at 2999.
        QTest::newRow("odd start")
            << QStringLiteral("a") + QStringLiteral("房").repeated(1500) << 2999;
    }
    void longTextCutWhole()
    {
        QFETCH(QString, text);
        QFETCH(int, bytes);
        m_source->entries().circumstances = text;
        writePageFiles();
        const QByteArray form = readFile(pageFilePath(2));
        // Skip header and strings 1 to 16 to reach string 17.
        int pos = 6;
        for (int i = 1; i < 17; ++i)
            pos += 4 + qFromLittleEndian<qint32>(form.constData() + pos);
        QCOMPARE(qFromLittleEndian<qint32>(form.constData() + pos), bytes);
        // The bytes kept are the GBK encoding of the first bytes / 2 characters, rounded up: 3000
        // keeps 1500, 2999 keeps the a and 1499 full-width characters.
        QCOMPARE(gbk::encode(text.left(bytes / 2 + (bytes % 2))), form.mid(pos + 4, bytes));
    }

    void writePageFilesFailures()
    {
        // A plain file where the Temp folder belongs, so the page files cannot be written.
        writeFile(appState().appDir + QStringLiteral("/Temp"), "not a folder");
        QVERIFY_THROWS_EXCEPTION(AppError, writePageFiles());
    }

    void coverGeometry_data()
    {
        QTest::addColumn<int>("rowSpace");
        QTest::addColumn<int>("assessorSwitch");
        QTest::addColumn<double>("line1Top");
        QTest::addColumn<double>("line7Top");
        QTest::newRow("initial") << 0 << 1 << 86.0 << 140.0;
        // A row space of 5 widens the step to 14 mm and moves the first line down 5 mm: 91 and 91
        // + 6 × 14 = 175.
        QTest::newRow("row space 5") << 5 << 1 << 91.0 << 175.0;
        // Leaving the assessor out moves no line.
        QTest::newRow("assessor left out") << 0 << 0 << 86.0 << 140.0;
    }
    void coverGeometry()
    {
        QFETCH(int, rowSpace);
        QFETCH(int, assessorSwitch);
        QFETCH(double, line1Top);
        QFETCH(double, line7Top);
        PageSettings ps;
        ps.CovRowSpace = rowSpace;
        ps.CovPrnSelAssessor = assessorSwitch;
        RecordingCanvas canvas;
        const ReportEntries e = sampleReportEntries();
        DrawCoverPage(canvas, true, 210 * MMToInch, 18 * MMToInch, 15 * MMToInch, 15 * MMToInch,
                      600, 600, coverStrings(e), ps);

        const QList<Op> texts = opsOf(canvas, Kind::Text);
        // The title and seven label and value pairs.
        QCOMPARE(texts.size(), 15);
        auto centreMm = [](const Op &op) {
            // A text's centre in mm: its top plus half the pixel size, over 600 units per inch.
            return (op.from.y() + op.font.pixelSize / 2.0) / 600 / MMToInch;
        };
        QCOMPARE(texts.at(0).text, QStringLiteral("房屋安全鉴定报告"));
        QCOMPARE(texts.at(0).font, (CanvasFont{QStringLiteral("黑体"), false, 167}));
        // The title is centred on 37 mm, the middle of its band.
        QVERIFY(qAbs(centreMm(texts.at(0)) - 37) < 0.1); // band 28 to 46
        // Texts are centred 4.5 mm below their line's top, half the 9-mm step.
        QVERIFY(qAbs(centreMm(texts.at(1)) - (line1Top + 4.5)) < 0.1);
        QVERIFY(qAbs(centreMm(texts.at(13)) - (line7Top + 4.5)) < 0.1);
        // Labels at 65 mm and their values at 102 mm, on the same height.
        for (int i = 1; i < 15; i += 2) {
            QCOMPARE(texts.at(i).font.family, QStringLiteral("Times New Roman"));
            QCOMPARE(texts.at(i).from.x(), nearestInt(600 * 65 * MMToInch));
            QCOMPARE(texts.at(i + 1).from.x(), nearestInt(600 * 102 * MMToInch));
            QCOMPARE(texts.at(i + 1).from.y(), texts.at(i).from.y());
        }
        QCOMPARE(texts.at(7).text, QStringLiteral("审核人："));
        // With the switch off, the label stays and the value is left empty.
        QCOMPARE(texts.at(8).text, assessorSwitch == 1 ? e.assessor : QString());
        QCOMPARE(texts.at(14).text, QStringLiteral("2004年3月5日"));
        QVERIFY(opsOf(canvas, Kind::Line).isEmpty());
    }

    void formGeometry()
    {
        PageSettings ps;
        ps.CovPrnSelAssessor = 0;
        RecordingCanvas canvas;
        ReportEntries e = sampleReportEntries();
        // The area is empty, yet its unit is still drawn.
        e.areaSum.clear();
        // 25 one-character lines joined by CR LF.
        e.circumstances = QStringList(25, QStringLiteral("行")).join(QStringLiteral("\r\n"));
        DrawFormBody(canvas, false, 19 * MMToInch, 15 * MMToInch, 600, 600, formStrings(e), ps, e);
        QVERIFY(m_prompter->calls.isEmpty());

        // 178 mm wide: thick top edge at 18 below T0, thick bottom edge at 272 mm.
        const Op *top = lineOp(canvas, 15, 37, 193, 37);
        QVERIFY(top && top->penWidth == 9);
        const Op *bottom = lineOp(canvas, 15, 272, 193, 272);
        QVERIFY(bottom && bottom->penWidth == 9);
        int lowest = 0;
        for (const Op &op : opsOf(canvas, Kind::Line))
            lowest = qMax(lowest, qMax(op.from.y(), op.to.y()));
        // No line reaches below the bottom edge.
        QCOMPARE(lowest, bottom->from.y());

        // Client row columns 18/68/11/28/18/35 mm, outer sides thick.
        const double xs[] = {15, 33, 101, 112, 140, 158, 193};
        for (const double x : xs) {
            const Op *side = lineOp(canvas, x, 42, x, 47);
            QVERIFY2(side, qPrintable(QString::number(x)));
            QCOMPARE(side->penWidth, (x == 15 || x == 193) ? 9 : 3);
        }

        QVERIFY(textOp(canvas, QStringLiteral("㎡")));
        QVERIFY(textOp(canvas, QStringLiteral("产  权  人")));
        QVERIFY(textOp(canvas, QStringLiteral("八、检测鉴定人员：李明、赵强")));
        QVERIFY(textOp(canvas, QStringLiteral("鉴定人：李明")));
        QVERIFY(textOp(canvas, QStringLiteral("审核人：")));
        QVERIFY(textOp(canvas, QStringLiteral("鉴定日期：2004年3月5日")));
        // The unit's signature line starts 91 mm right of the table's left edge.
        QCOMPARE(textOp(canvas, QStringLiteral("鉴定单位（公章）：杭州市房屋安全鉴定所"))->from.x(),
                 nearestInt(600 * (15 + 91) * MMToInch));

        // 25 lines in the 88-mm box: 20 inside, the rest run on below its bottom at 155 mm.
        int inBox = 0, below = 0;
        for (const Op &op : opsOf(canvas, Kind::ClippedText)) {
            if (op.text != QStringLiteral("行")) continue;
            (op.rect.center().y() < units(19 + 155) ? inBox : below) += 1;
        }
        QCOMPARE(inBox, 20);
        QCOMPARE(below, 5);
    }

    void formLinesKeepToTheBox()
    {
        // Fifty full-width characters of the initial budget are wider than the box in the
        // 12-point font: the line goes on below instead of losing its end.
        PageSettings ps;
        RecordingCanvas canvas;
        ReportEntries e = sampleReportEntries();
        const QString text = QStringLiteral("房屋安全鉴定").repeated(20);
        e.conclusion = text;
        DrawFormBody(canvas, false, 19 * MMToInch, 15 * MMToInch, 600, 600, formStrings(e), ps, e);
        QString drawn;
        // 2 × 49 + 1 = 99 half-widths; the budget alone would let a 50th full-width character in,
        // but the width stops each line at 49 or fewer.
        const int budget = 2 * ps.RowMaxCharCount + 1;
        for (const Op &op : opsOf(canvas, Kind::ClippedText)) {
            if (!text.contains(op.text)) continue;
            drawn += op.text;
            QVERIFY(RecordingCanvas::widthOf(op.text, op.font.pixelSize) <= op.rect.width());
            QVERIFY(op.text.size() * 2 <= budget);
        }
        // Nothing lost: every line moved on below rather than being clipped.
        QCOMPARE(drawn, text);
    }

    void boxLinesWithRealFonts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<bool>("printer");
        QTest::addColumn<int>("clientWidth");
        // Clip widths follow boxClipWidth: at 110 dpi with ClientWidth 63 the table is 42 + 2 × 63
        // = 168 mm, and nearestInt(110 × 182 / 25.4) − nearestInt(110 × 16 / 25.4) = 788 − 69 =
        // 719.
        QTest::addColumn<int>("clip");
        QTest::addColumn<QList<int>>("lineLengths");
        // Noto Serif CJK SC's ideographs are 1/64 unit short of the em at these sizes, its
        // Hangul about 0.97 em: lines whose characters' rounded widths add up to more, or less,
        // than the line is wide.
        QTest::newRow("房 x 40, 110 dpi, fits to the unit")
            << QStringLiteral("房").repeated(40) << 110 << false << 63 << 719 << QList<int>{40};
        QTest::newRow("房 x 43, printer 600 dpi")
            << QStringLiteral("房").repeated(43) << 600 << true << 71 << 4299 << QList<int>{43};
        QTest::newRow("한 x 44, 96 dpi, wider than the sum of rounded widths")
            << QStringLiteral("한").repeated(44) << 96 << false << 68 << 666 << QList<int>{43, 1};
    }
    void boxLinesWithRealFonts()
    {
        // The form's boxes on the real fonts: a line ends exactly where the next character
        // would take the whole line, as drawn, past the clip.
        QFETCH(QString, text);
        QFETCH(int, dpi);
        QFETCH(bool, printer);
        QFETCH(int, clientWidth);
        QFETCH(int, clip);
        QFETCH(QList<int>, lineLengths);
        QImage image(64, 64, QImage::Format_RGB32);
        QPdfWriter pdf(m_dir->filePath(QStringLiteral("box.pdf")));
        pdf.setResolution(dpi);
        QPainter painter;
        // The printer case measures on a PDF at the test's resolution, the screen case on an
        // image.
        QVERIFY(printer ? painter.begin(&pdf) : painter.begin(&image));
        PainterCanvas real(painter);
        RecordingCanvas canvas;
        // Operations are recorded, but widths come from the real fonts.
        canvas.metrics = &real;
        PageSettings ps;
        ps.ClientWidth = clientWidth;
        ps.RowMaxCharCount = 49;
        ReportEntries e = sampleReportEntries();
        e.circumstances = text;
        DrawFormBody(canvas, !printer, 19 * MMToInch, 15 * MMToInch, dpi, dpi, formStrings(e), ps,
                     e);
        QStringList lines;
        for (const Op &op : opsOf(canvas, Kind::ClippedText)) {
            // Only lines made wholly of the repeated character are kept; other fields are skipped.
            if (op.text.isEmpty() || op.text.count(text.at(0)) != op.text.size()) continue;
            QCOMPARE(op.rect.width(), clip);
            QVERIFY2(real.fontTextWidth(op.font, op.text) <= clip, qPrintable(op.text));
            lines << op.text;
        }
        QList<int> lengths;
        for (int k = 0; k < lines.size(); ++k) {
            lengths << int(lines.at(k).size());
            // Every line but the last would pass the clip with one more character, so each break
            // comes as late as it can.
            if (k + 1 < lines.size())
                QVERIFY(real.fontTextWidth(clippedTextFont(dpi), lines.at(k) + text.at(0)) > clip);
        }
        QCOMPARE(lengths, lineLengths);
        QVERIFY(m_prompter->calls.isEmpty());
    }

    void boxLinesAsMeasuredWhole()
    {
        // Random texts of Chinese, Latin, Korean and punctuation at many resolutions, widths
        // and budgets: the lines of the fast measure are those of measuring every line whole.
        QImage image(64, 64, QImage::Format_RGB32);
        QPainter painter(&image);
        PainterCanvas canvas(painter);
        // A fixed seed, so the same 250 cases come up on every run.
        std::mt19937 random(20261212u);
        int lines = 0;
        for (int i = 0; i < 250; ++i) {
            const BoxCase c = randomBoxCase(random);
            const CanvasFont font = clippedTextFont(c.dpi);
            WrapRules rules;
            rules.width = boxClipWidth(c.dpi, c.clientWidth);
            rules.closingPunctuation = true;
            // The incremental measure, compared below with measuring each candidate line whole;
            // both wrappings must give the same lines.
            rules.measure = growingLineWidth(canvas, font);
            const QStringList fast = wrapLines(c.text, c.budget, rules);
            rules.measure = [&](const QString &s) { return canvas.fontTextWidth(font, s); };
            const QStringList whole = wrapLines(c.text, c.budget, rules);
            QVERIFY2(fast == whole,
                     qPrintable(QStringLiteral("%1 dpi, ClientWidth %2, budget %3: %4")
                                    .arg(c.dpi)
                                    .arg(c.clientWidth)
                                    .arg(c.budget)
                                    .arg(c.text)));
            lines += int(whole.size());
        }
        // Over a thousand lines across the cases, so the comparison covers many breaks.
        QVERIFY(lines > 1000);
    }

    void formNarrowLastColumn()
    {
        PageSettings ps;
        // The last column would be too narrow: the table's right edge stays at 193 mm with a thick
        // pen all the same.
        ps.PhoneWidth = 70; // wider than ClientWidth - 5
        RecordingCanvas canvas;
        const ReportEntries e = sampleReportEntries();
        DrawFormBody(canvas, true, 19 * MMToInch, 15 * MMToInch, 600, 600, formStrings(e), ps, e);
        const Op *right = lineOp(canvas, 193, 42, 193, 47);
        QVERIFY(right && right->penWidth == ThickPenWidth(true));
    }

    void damagedPageFile_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // Whether the page is cleared, one fill, before the refusal: a file refused at its magic
        // or its kind, or not found, draws nothing.
        QTest::addColumn<bool>("cleared");
        const QByteArray coverHead = QByteArray::fromHex("55aa0100000009000000");
        QTest::newRow("other magic")
            << true << QByteArray::fromHex("55ab0100000009000000") << FormatMessage << false;
        QTest::newRow("empty file") << true << QByteArray() << FormatMessage << false;
        QTest::newRow("cut in the kind")
            << true << QByteArray::fromHex("55aa0100") << FormatMessage << false;
        QTest::newRow("missing file")
            << false << QByteArray() << QStringLiteral("预览或打印错误!") << false;
        // Kind 5 is not refused: the page is cleared and nothing else is drawn.
        QTest::newRow("kind 5") << true << QByteArray::fromHex("55aa05000000") << QString() << true;
        QTest::newRow("cover without row step")
            << true << QByteArray::fromHex("55aa01000000") << FormatMessage << true;
        // A negative string length is refused.
        QTest::newRow("negative length") << true << coverHead + le32(-1) << FormatMessage << true;
        // A length of 3001 is refused even though the bytes for it follow.
        QTest::newRow("length over the limit")
            << true << coverHead + le32(3001) + QByteArray(3001 * 7, 'a') << FormatMessage << true;
        // A file that would be good but for one string a byte over the limit: only the limit
        // itself refuses it.
        QStringList strings(FormStringCount);
        strings[0] = QString(3000, QLatin1Char('a'));
        QByteArray overByOne = encodePageFile(3, strings);
        const int at = overByOne.indexOf(le32(3000));
        overByOne.replace(at, 4, le32(3001));
        overByOne.insert(at + 4, 'a');
        QTest::newRow("one string a byte over the limit")
            << true << overByOne << FormatMessage << true;
        // A count of 10 with only three bytes after it.
        QTest::newRow("cut short in a string")
            << true << coverHead + le32(10) + QByteArray("abc") << FormatMessage << true;
        // A form file holding two strings.
        QTest::newRow("too few strings")
            << true << QByteArray::fromHex("55aa03000000") + le32(0) + le32(0) << FormatMessage
            << true;
    }
    void damagedPageFile()
    {
        QFETCH(bool, exists);
        QFETCH(QString, message);
        QFETCH(bool, cleared);
        QFETCH(QByteArray, bytes);
        const QString file = m_dir->filePath(QStringLiteral("page.Tmp"));
        if (exists) writeFile(file, bytes);
        RecordingCanvas canvas;
        const QString failure = drawingFailure([&] { drawPrinted(canvas, file); });
        // The message, and for a file that cannot be opened why on the next line.
        QCOMPARE(failure.section(QLatin1Char('\n'), 0, 0), message);
        // Only a file that cannot be opened adds its reason on a second line.
        QCOMPARE(failure.contains(QLatin1Char('\n')), !exists);
        QVERIFY(m_prompter->calls.isEmpty());
        // A cleared page records exactly one operation, the fill.
        QCOMPARE(canvas.ops.size(), cleared ? 1 : 0);
        if (cleared) QCOMPARE(canvas.ops.first().kind, Kind::Fill);
    }

    void clearAndSoftwareLine_data()
    {
        QTest::addColumn<bool>("preview");
        QTest::addColumn<bool>("softwareLine");
        QTest::addColumn<QRect>("cleared");
        // The printer clears the same rectangle whether the software line is on or off.
        QTest::newRow("printer, line on") << false << true << QRect(0, 0, 4966, 7021);
        QTest::newRow("printer, line off") << false << false << QRect(0, 0, 4966, 7021);
        // The preview clears the size passed to DrawPageFile.
        QTest::newRow("preview") << true << true << QRect(0, 0, 794, 1122);
    }
    void clearAndSoftwareLine()
    {
        QFETCH(bool, preview);
        QFETCH(bool, softwareLine);
        QFETCH(QRect, cleared);
        m_source->entries().softwareLine = softwareLine;
        writePageFiles();
        const QString line = QStringLiteral("【Lumarel房屋安全鉴定管理系统】");
        for (int n = 1; n <= 2; ++n) {
            RecordingCanvas canvas;
            const PageSettings ps;
            DrawPageFile(canvas, preview, ps.PageWidth, ps.PageHeight, ps.LeftMargin, ps.TopMargin,
                         ps.RightMargin, ps.FooterMargin, 600, 600, pageFilePath(n), ps,
                         m_source->reportEntries(), QSize(794, 1122));
            QCOMPARE(canvas.ops.first().kind, Kind::Fill);
            QCOMPARE(canvas.ops.first().rect, cleared);
            const Op *soft = textOp(canvas, line);
            QCOMPARE(soft != nullptr, softwareLine);
            if (soft) { // ends 10 mm inside the right margin, bottom 18 mm above the edge
                QVERIFY(near(soft->from.x() + RecordingCanvas::widthOf(line, 100),
                             600 * 185 * MMToInch));
                QVERIFY(near(soft->from.y() + 100, 600 * 279 * MMToInch));
            }
        }
        QVERIFY(m_prompter->calls.isEmpty());
    }

    // A page drawn from memory is the page drawn from its file, op for op: long texts cut at
    // the file's limit and characters outside GBK included.
    void pageInMemoryIsThePageOfItsFile()
    {
        ReportEntries e = sampleReportEntries();
        // 1600 full-width characters pass the 3000-byte limit of a page-file string, and the last
        // two characters are outside GBK.
        e.circumstances = QStringLiteral("房").repeated(1600) + QStringLiteral("€😀");
        e.address = QStringLiteral("西湖区😀路");
        m_source->entries() = e;
        writePageFiles();
        const PageSettings ps;
        const QList<int> kinds = {CoverPageKind, FormPageKind};
        for (int n = 1; n <= 2; ++n) {
            // The same strings the page files were written from, as page content in memory.
            const PageContent content =
                pageContentOf(kinds.at(n - 1), n == 1 ? coverStrings(e) : formStrings(e));
            RecordingCanvas fromFile;
            RecordingCanvas fromMemory;
            DrawPageFile(fromFile, false, ps.PageWidth, ps.PageHeight, ps.LeftMargin, ps.TopMargin,
                         ps.RightMargin, ps.FooterMargin, 600, 600, pageFilePath(n), ps, e);
            DrawPageContent(fromMemory, false, ps.PageWidth, ps.PageHeight, ps.LeftMargin,
                            ps.TopMargin, ps.RightMargin, ps.FooterMargin, 600, 600, content, ps,
                            e);
            // Equal counts first, so the loop below can walk both lists together.
            QCOMPARE(fromMemory.ops.size(), fromFile.ops.size());
            for (int i = 0; i < fromFile.ops.size(); ++i) {
                const RecordingCanvas::Op &a = fromFile.ops.at(i);
                const RecordingCanvas::Op &b = fromMemory.ops.at(i);
                QVERIFY2(
                    a.kind == b.kind && a.from == b.from && a.to == b.to && a.text == b.text &&
                        a.font == b.font && a.penWidth == b.penWidth && a.rect == b.rect,
                    qPrintable(QStringLiteral("page %1, op %2: %3").arg(n).arg(i).arg(a.text)));
            }
        }
        QVERIFY(m_prompter->calls.isEmpty());
    }

    void signatureFollowsTheReportAsItIsNow()
    {
        // The page files hold the sample entries; the form is then drawn with other entries.
        writePageFiles();
        ReportEntries other = sampleReportEntries();
        other.number = QStringLiteral("另一份");
        other.appraiser = QStringLiteral("周七");
        other.inspectors = QStringLiteral("周七");
        RecordingCanvas canvas;
        drawPrinted(canvas, pageFilePath(2), &other);
        // The signature lines follow the entries passed in at drawing time.
        QVERIFY(textOp(canvas, QStringLiteral("鉴定人：周七")));
        QVERIFY(textOp(canvas, QStringLiteral("八、检测鉴定人员：周七")));
        // The report number comes from the page file, not from the entries passed in.
        QVERIFY(textOp(canvas, QStringLiteral("鉴字(2004)第0123号"))); // from the page file
        QVERIFY(!textOp(canvas, QStringLiteral("另一份")));
    }

    void paintsOnImage()
    {
        // Real drawing at 100 dpi: the form's frame is where it belongs, with no failure, and
        // the file is found under a name in another case.
        writePageFiles();
        const int dpi = 100;
        // About A4 at 100 dpi.
        QImage image(827, 1170, QImage::Format_RGB32);
        // Red, so any pixel the page does not clear shows up.
        image.fill(Qt::red);
        QPainter painter(&image);
        PainterCanvas canvas(painter);
        const PageSettings ps;
        DrawPageFile(canvas, false, ps.PageWidth, ps.PageHeight, ps.LeftMargin, ps.TopMargin,
                     ps.RightMargin, ps.FooterMargin, dpi, dpi,
                     appState().appDir + QStringLiteral("/Temp/2.tmp"), ps,
                     m_source->reportEntries());
        painter.end();
        QVERIFY(m_prompter->calls.isEmpty());
        QCOMPARE(image.pixelColor(5, 5), QColor(Qt::white)); // cleared
        // The bottom edge at 272 mm is 1071 pixels down; the left edge at 15 mm is 60 across.
        const int bottom = units(272, dpi);
        const int left = units(15, dpi);
        QVERIFY(qGray(image.pixel(150, bottom)) < 80);
        QVERIFY(qGray(image.pixel(left, 600)) < 80);
        // Twelve pixels below the bottom edge is left white.
        QCOMPARE(image.pixelColor(150, bottom + 12), QColor(Qt::white));
        int dark = 0; // the title's glyphs
        // The title's band from 18 to 26 mm.
        for (int y = units(18, dpi); y < units(26, dpi); ++y)
            for (int x = 250; x < 580; ++x)
                dark += qGray(image.pixel(x, y)) < 128;
        QVERIFY(dark > 500);
    }
};

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
