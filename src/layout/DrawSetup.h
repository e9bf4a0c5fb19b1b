#pragma once

#include "AppError.h"
#include "Canvas.h"

#include <QString>

// Drawing in inches on any canvas. Page routines hand lengths in inches (millimetres times
// MMToInch) together with the target's resolution; these primitives turn them into logical
// units. Drawing shows no boxes (it runs on any thread): the first failure ends the page as a
// DrawError that its caller (preview, printing, export) tells the user.

// A page that could not be drawn: the step that failed and, on the next line, why.
class DrawError : public AppError
{
public:
    using AppError::AppError;
};

// Inside a catch block: a DrawError goes on as it is (its step is the most precise), any other
// failure becomes a DrawError of this step with the failure's own reason.
[[noreturn]] void rethrowDrawing(const QString &step);

constexpr double MMToInch = 0.03937007874015748; // 1/25.4

enum TextAlign : unsigned char
{
    AlignLeft = 0,
    AlignCenter = 1,
    AlignRight = 2
};
enum class FontStyle
{
    Regular,
    Bold
};

// Truncate toward zero, plus one unless already whole: the ceiling for page coordinates.
int RoundUp(double x);
// Nearest whole number, halves to the even neighbour.
int nearestInt(double v);
// Toward zero.
int truncInt(double v);

// Character height in logical units of a font of the given point size.
int fontPixelSize(int points, int DpiY);

void SetFont(Canvas &canvas, const QString &name, FontStyle style, int size, bool IsPreview,
             int DpiX, int DpiY);
double TextHeightInch(Canvas &canvas, const QString &text, int DpiY);
double TextWidthInch(Canvas &canvas, const QString &text, int DpiX);
void DrawLine(Canvas &canvas, int DpiX, int DpiY, double x1, double y1, double x2, double y2);
void DrawText(Canvas &canvas, const QString &text, TextAlign align, double Left, double Top,
              double Right, double Bottom, int DpiX, int DpiY);
// The font DrawClippedText draws with: "宋体", 12 points.
CanvasFont clippedTextFont(int DpiY);
// Draws in its own 12-point "宋体", clipped to a band about one canvas-font cell high centred
// in Top..Bottom (2 units lower) and to the text's horizontal extent.
void DrawClippedText(Canvas &canvas, const QString &text, TextAlign align, double Left, double Top,
                     double Right, double Bottom, int DpiX, int DpiY);
