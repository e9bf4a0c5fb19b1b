// Wraps random box texts three ways and compares them: as the form does (growingLineWidth), by
// measuring every line whole (the reference), and as the form did before, adding up the
// advances of single characters rounded to whole units; then times the old and the new
// wrapping of a report page's boxes. wrap_compare [cases] [seed]
#include "BoxTexts.h"
#include "DrawSetup.h"
#include "Fonts.h"
#include "FormPage.h"
#include "PainterCanvas.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// The earlier measure: a line grown by one CJK character was its last width plus the new
// character's width, each rounded to whole units.
std::function<int(const QString &)> roundedSumWidth(Canvas &canvas, const CanvasFont &font)
{
    struct Last
    {
        QString line;
        int width = 0;
    };
    auto last = std::make_shared<Last>();
    const auto alone = [](QChar c) { return c.unicode() >= 0x2E80 && !c.isSurrogate(); };
    return [&canvas, font, last, alone](const QString &line) {
        const qsizetype n = last->line.size();
        const bool grown = n > 0 && line.size() == n + 1 && alone(line.at(n)) &&
                           alone(line.at(n - 1)) && line.startsWith(last->line);
        const int width = grown ? last->width + canvas.fontTextWidth(font, line.right(1))
                                : canvas.fontTextWidth(font, line);
        last->line = line;
        last->width = width;
        return width;
    };
}

QString shown(const QString &s)
{
    QString out = s;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("⏎"));
    return out.size() > 60 ? out.left(57) + QStringLiteral("...") : out;
}

// What the three wrappings of the random texts came to, and how long each took.
struct Comparison
{
    int lines = 0, oldDiffers = 0, newDiffers = 0, oldVsNew = 0, oldCut = 0, oldEarly = 0;
    int withoutHangul = 0, withoutHangulDiffers = 0;
    int shownExamples = 0;
    qint64 oldNs = 0, newNs = 0, wholeNs = 0;
};

// The first line where the old wrapping differs from the new, measured whole: too wide for the
// clip (cut on paper), or ended although the text that followed it fitted. The first examples,
// and every one without Korean, are printed.
void countFirstDifference(Canvas &canvas, const CanvasFont &font, const BoxCase &c,
                          const WrapRules &rules, const QStringList &before, const QStringList &now,
                          bool hangul, Comparison &r)
{
    bool cut = false, early = false;
    for (int k = 0; k < before.size() && k < now.size(); ++k) {
        if (before.at(k) == now.at(k)) continue;
        const int width = canvas.fontTextWidth(font, before.at(k));
        cut = cut || width > rules.width;
        early = early || before.at(k).size() < now.at(k).size();
        if (r.shownExamples < 6 || !hangul) {
            ++r.shownExamples;
            std::printf("dpi %d, ClientWidth %d (clip %d), budget %d, line %d: old %lld chars "
                        "(%d wide), now %lld chars (%d wide)\n  old: %s\n  now: %s\n",
                        c.dpi, c.clientWidth, rules.width, c.budget, k + 1,
                        qlonglong(before.at(k).size()), width, qlonglong(now.at(k).size()),
                        canvas.fontTextWidth(font, now.at(k)), qPrintable(shown(before.at(k))),
                        qPrintable(shown(now.at(k))));
        }
        break;
    }
    r.oldCut += cut;
    r.oldEarly += early;
}

// Wraps one text the old way, the new way and by lines measured whole.
void compareWrappings(Canvas &canvas, const BoxCase &c, Comparison &r)
{
    const CanvasFont font = clippedTextFont(c.dpi);
    WrapRules rules;
    rules.width = boxClipWidth(c.dpi, c.clientWidth);
    rules.closingPunctuation = true;
    QElapsedTimer timer;
    auto wrap = [&](std::function<int(const QString &)> measure, qint64 &ns) {
        rules.measure = std::move(measure);
        timer.start();
        const QStringList out = wrapLines(c.text, c.budget, rules);
        ns += timer.nsecsElapsed();
        return out;
    };
    const QStringList before = wrap(roundedSumWidth(canvas, font), r.oldNs);
    const QStringList now = wrap(growingLineWidth(canvas, font), r.newNs);
    const QStringList whole =
        wrap([&](const QString &s) { return canvas.fontTextWidth(font, s); }, r.wholeNs);
    r.lines += int(whole.size());
    const bool hangul = std::any_of(c.text.cbegin(), c.text.cend(), [](QChar ch) {
        return ch.unicode() >= 0xAC00 && ch.unicode() <= 0xD7A3;
    });
    r.withoutHangul += !hangul;
    r.withoutHangulDiffers += !hangul && before != whole;
    r.oldDiffers += before != whole;
    r.newDiffers += now != whole;
    r.oldVsNew += before != now;
    if (before != now) countFirstDifference(canvas, font, c, rules, before, now, hangul, r);
}

void printComparison(const Comparison &r, int cases, unsigned seed)
{
    std::printf("%d random texts (seed %u), %d lines measured whole\n", cases, seed, r.lines);
    std::printf("old wrapping differs from whole-line measuring in %d texts "
                "(a line cut by the clip in %d, a line ended too early in %d)\n",
                r.oldDiffers, r.oldCut, r.oldEarly);
    std::printf("  of them %d in the %d texts without Korean\n", r.withoutHangulDiffers,
                r.withoutHangul);
    std::printf("new wrapping differs from whole-line measuring in %d texts\n", r.newDiffers);
    std::printf("old and new differ in %d texts\n", r.oldVsNew);
    std::printf("time: old %.1f ms, new %.1f ms, whole lines %.1f ms\n", r.oldNs / 1e6,
                r.newNs / 1e6, r.wholeNs / 1e6);
}

// The four boxes of a report page (1500, 300, 300 and 300 characters of Chinese with its
// punctuation), each page on a fresh canvas as the preview and the printer draw it.
void timeReportPages(QPainter &painter, std::mt19937 &random)
{
    QStringList boxes;
    for (const int length : {1500, 300, 300, 300}) {
        QString text;
        while (text.size() < length) {
            const BoxCase c = randomBoxCase(random);
            for (const QChar ch : c.text) {
                if (ch.unicode() >= 0x4E00 && ch.unicode() <= 0x9FFF) text += ch;
            }
            text += QStringLiteral("，");
        }
        boxes << text.left(length - 1) + QStringLiteral("。");
    }
    QElapsedTimer timer;
    for (const int dpi : {96, 600}) {
        qint64 pageOldNs = 0, pageNewNs = 0;
        const int pages = 100;
        for (int p = 0; p < pages; ++p) {
            for (const bool fast : {false, true}) {
                PainterCanvas page(painter);
                const CanvasFont font = clippedTextFont(dpi);
                WrapRules rules;
                rules.width = boxClipWidth(dpi, 68);
                rules.closingPunctuation = true;
                timer.start();
                for (const QString &box : boxes) {
                    rules.measure =
                        fast ? growingLineWidth(page, font) : roundedSumWidth(page, font);
                    wrapLines(box, 49, rules);
                }
                (fast ? pageNewNs : pageOldNs) += timer.nsecsElapsed();
            }
        }
        std::printf("the boxes of a report page at %d dpi: old %.2f ms, new %.2f ms\n", dpi,
                    pageOldNs / 1e6 / pages, pageNewNs / 1e6 / pages);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    installFontSubstitutions();
    const QStringList args = app.arguments();
    const int cases = args.size() > 1 ? args.at(1).toInt() : 2000;
    const unsigned seed = args.size() > 2 ? args.at(2).toUInt() : 20261212u;
    std::mt19937 random(seed);

    QImage image(64, 64, QImage::Format_RGB32);
    QPainter painter(&image);
    PainterCanvas canvas(painter);

    Comparison r;
    for (int i = 0; i < cases; ++i)
        compareWrappings(canvas, randomBoxCase(random), r);
    printComparison(r, cases, seed);
    timeReportPages(painter, random);
    return r.newDiffers == 0 ? 0 : 1;
}
