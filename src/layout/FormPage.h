#pragma once

#include "Canvas.h"
#include "ReportEntries.h"

#include <QStringList>

#include <functional>

struct PageSettings;

// Page 2: the ruled report form of nine sections.

// Title and file number; lengths in inches.
void DrawFormHeader(Canvas &canvas, bool IsPreview, double PageWidth, double TopMargin,
                    double LeftMargin, double RightMargin, int DpiX, int DpiY,
                    const QString &fileNo);

// The table from its top T0 at left edge L (inches). strings are the 25 form strings; live
// holds the entries the form reads from the active report window while drawing (inspection
// staff and the signature block). Failures outside the primitives propagate to the caller.
void DrawFormBody(Canvas &canvas, bool IsPreview, double T0, double L, int DpiX, int DpiY,
                  const QStringList &strings, const PageSettings &settings,
                  const ReportEntries &live);

// A text box (四 to 七) whose text has more lines than its frame holds: the lines beyond it are
// drawn on over the sections below.
struct BoxOverflow
{
    QString heading; // e.g. "四、鉴定情况"
    int lines = 0;   // the lines the text takes
    int room = 0;    // the lines within the frame
};
// The boxes that overflow when the form strings are laid out as DrawFormBody lays them out at
// left edge L (inches) on canvas.
QList<BoxOverflow> formBoxOverflows(Canvas &canvas, double L, int DpiX, int DpiY,
                                    const QStringList &strings, const PageSettings &settings);

// Lines of a text box: breaks at CR LF and when a line's width in bytes (1 per character below
// 128, 2 per other) passes twice the budget; the character that passes it stays on the line.
QStringList WrapText(const QString &text, int budget);

// How the lines of a text box are broken beyond WrapText's budget.
struct WrapRules
{
    // Width of a line in the font it is drawn in; empty: the budget alone breaks lines.
    std::function<int(const QString &)> measure;
    // A line also ends before a character that would take it past this width.
    int width = 0;
    // No line begins with a closing punctuation mark: the mark stays at the end of the line
    // before when the left half of it still fits, otherwise the last character of that line
    // comes along to the next one.
    bool closingPunctuation = false;
};
QStringList wrapLines(const QString &text, int budget, const WrapRules &rules);

// WrapRules::measure for the form's text boxes: the width of a line in font on canvas, the same
// as canvas.fontTextWidth(font, line), but a line that grows by one Chinese character (or mark)
// at a time costs one character's measuring per step, not the whole line's.
std::function<int(const QString &)> growingLineWidth(Canvas &canvas, const CanvasFont &font);

// Closing punctuation that does not begin a line in Chinese typesetting.
bool isClosingPunctuation(QChar c);

// Width of the report table in mm.
int TableWidth(const PageSettings &settings);

// Where the report form lies on the paper, in mm. Its width comes from the column widths and its
// height from the box heights alone, whatever the paper.
struct FormExtent
{
    int width = 0;  // TableWidth
    int right = 0;  // from the paper's left edge
    int bottom = 0; // from the paper's top edge
};
FormExtent formExtent(const PageSettings &settings);

// What the user should know when the form runs past the paper or into the bottom margin, e.g.
// "表格宽 193 毫米，超出纸张 11 毫米"; empty when it fits.
QString formFitNote(const PageSettings &settings);

// Sets ClientWidth, PhoneWidth and the four box heights so that the form fills the paper within
// its margins, keeping the proportions of the columns and of the boxes. False, leaving settings
// as they were, when the paper and margins leave too little room for a usable form.
bool fitFormToPaper(PageSettings &settings);
