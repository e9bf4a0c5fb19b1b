/*
 * Turns inch lengths into logical units and draws them on a Canvas, rounding coordinates with
 * RoundUp, nearestInt or truncInt, each clamped into the int range. Every primitive wraps its
 * canvas calls so that any exception leaves as a DrawError carrying that primitive's step text.
 * rethrowDrawing works only inside a catch block, since it rethrows the exception being handled.
 */
#include "DrawSetup.h"

#include "AppError.h"
#include "FileReason.h"
#include "Rounding.h"

#include <cmath>
#include <limits>

namespace {

// Whole numbers outside 32 bits cannot be coordinates; keep conversions defined.
int clampToInt(double v)
{
    // NaN gives 0; infinities and values beyond the int range stop at its limits instead of being
    // cast, which would be undefined.
    if (std::isnan(v)) return 0;
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    return static_cast<int>(v < lo ? lo : (v > hi ? hi : v));
}

[[noreturn]] void warn(const char *message)
{
    rethrowDrawing(QString::fromUtf8(message));
}

} // namespace

void rethrowDrawing(const QString &step)
{
    try {
        // A bare throw with no exception being handled calls std::terminate, hence the rule to
        // call this only from a catch block.
        throw;
    } catch (const DrawError &) {
        throw;
    } catch (const std::exception &e) {
        const QString reason = filereason::ofException(e);
        // The reason is added on its own line only when the exception yields one.
        throw DrawError(reason.isEmpty() ? step : step + QLatin1Char('\n') + reason);
    } catch (...) {
        throw DrawError(step);
    }
}

int RoundUp(double x)
{
    // 2.3 truncates to 2 and is not whole, giving 3; 2.0 stays 2.
    const double t = std::trunc(x);
    return clampToInt(t == x ? t : t + 1);
}

int nearestInt(double v)
{
    // NaN and values far outside int go straight to clamping; others round halves to even, so 2.5
    // gives 2 and 3.5 gives 4.
    if (std::isnan(v) || std::fabs(v) > 4e9) return clampToInt(v);
    return clampToInt(static_cast<double>(bankersRound(v)));
}

int truncInt(double v)
{
    return clampToInt(std::trunc(v));
}

// 12 points at 600 dpi give 100 units; at 96 dpi, 16.
int fontPixelSize(int points, int DpiY)
{
    // size * DpiY / 72, halves away from zero, as the platform scales point sizes.
    return clampToInt(std::round(static_cast<double>(points) * DpiY / 72.0));
}

CanvasFont clippedTextFont(int DpiY)
{
    CanvasFont font;
    font.family = QStringLiteral("宋体");
    // 120/720 inch is 12 points; the added half rounds to nearest, so DpiY 600 gives 100 and DpiY
    // 96 gives 16.
    font.pixelSize = truncInt(DpiY * 120.0 / 720.0 + 0.5);
    return font;
}

void SetFont(Canvas &canvas, const QString &name, FontStyle style, int size, bool IsPreview,
             int DpiX, int DpiY)
{
    try {
        // A printer finer down than across gets one point less in portrait.
        if (!IsPreview && DpiY > DpiX && canvas.portrait()) size -= 1;
        CanvasFont font;
        font.family = name;
        font.bold = style == FontStyle::Bold;
        font.pixelSize = fontPixelSize(size, DpiY);
        canvas.setFont(font);
    } catch (...) {
        warn("设置字体错误!");
    }
}

double TextHeightInch(Canvas &canvas, const QString &text, int DpiY)
{
    try {
        // A zero resolution is raised as an AppError so that warn turns it into a DrawError with
        // this step and that reason.
        if (DpiY == 0) throw AppError(QStringLiteral("分辨率为零。"));
        return static_cast<double>(canvas.textHeight(text)) / DpiY;
    } catch (...) {
        warn("计算文本高度错误!");
    }
}

double TextWidthInch(Canvas &canvas, const QString &text, int DpiX)
{
    try {
        if (DpiX == 0) throw AppError(QStringLiteral("分辨率为零。"));
        return static_cast<double>(canvas.textWidth(text)) / DpiX;
    } catch (...) {
        warn("计算文本宽度错误!");
    }
}

void DrawLine(Canvas &canvas, int DpiX, int DpiY, double x1, double y1, double x2, double y2)
{
    try {
        canvas.drawLine(QPoint(RoundUp(DpiX * x1), RoundUp(DpiY * y1)),
                        QPoint(RoundUp(DpiX * x2), RoundUp(DpiY * y2)));
    } catch (...) {
        warn("画线错误!");
    }
}

void DrawText(Canvas &canvas, const QString &text, TextAlign align, double Left, double Top,
              double Right, double Bottom, int DpiX, int DpiY)
{
    try {
        // Only centred and right-aligned text needs its width measured.
        const double W = align == AlignLeft ? 0.0 : TextWidthInch(canvas, text, DpiX);
        const double H = TextHeightInch(canvas, text, DpiY);
        int X;
        switch (align) {
        case AlignCenter:
            // Left 1 in, Right 7 in and text 2 in wide start the text at 3 in, which is X = 1800
            // at 600 dpi.
            X = nearestInt(DpiX * (Left + ((Right - Left) - W) / 2));
            break;
        case AlignRight:
            X = nearestInt(DpiX * (Right - W));
            break;
        default:
            X = nearestInt(DpiX * Left);
            break;
        }
        // The text's cell height is centred in the Top..Bottom band and truncated toward zero.
        const int Y = truncInt(DpiY * (Top + ((Bottom - Top) - H) / 2));
        canvas.drawText(X, Y, text);
    } catch (...) {
        warn("绘制文本错误!");
    }
}

void DrawClippedText(Canvas &canvas, const QString &text, TextAlign align, double Left, double Top,
                     double Right, double Bottom, int DpiX, int DpiY)
{
    try {
        const double W = align == AlignLeft ? 0.0 : TextWidthInch(canvas, text, DpiX);
        const double H = TextHeightInch(canvas, text, DpiY);
        int X0, X1;
        switch (align) {
        case AlignCenter:
            X0 = nearestInt(DpiX * (Left + ((Right - Left) - W) / 2));
            // X1 mirrors X0, so centred text is clipped to its own width; left alignment clips at
            // Right.
            X1 = nearestInt(DpiX * (Right - ((Right - Left) - W) / 2));
            break;
        case AlignRight:
            X0 = nearestInt(DpiX * (Right - W));
            X1 = nearestInt(DpiX * Right);
            break;
        default:
            X0 = nearestInt(DpiX * Left);
            X1 = nearestInt(DpiX * Right);
            break;
        }
        // Both edges sit 2 units lower; the band height comes from the canvas's current font, not
        // from the clipped-text font.
        const int Y0 = truncInt(DpiY * (Top + ((Bottom - Top) - H) / 2) + 2);
        const int Y1 = truncInt(DpiY * (Bottom - ((Bottom - Top) - H) / 2) + 2);
        const CanvasFont font = clippedTextFont(DpiY);
        // Right and bottom edges are exclusive; an inverted extent clips everything away.
        canvas.drawClippedText(X0, Y0, QRect(X0, Y0, X1 - X0, Y1 - Y0), font, text);
    } catch (...) {
        warn("绘制文本错误!");
    }
}
