/*
 * Draws the cover page: a centred title band, then seven label and value rows taken from strings
 * by index 0 to 6, all placed in millimetres turned into inches and shifted by the cover offsets
 * in the settings. Any failure inside becomes a DrawError for the cover step.
 */
#include "CoverPage.h"

#include "DrawSetup.h"
#include "PageFiles.h"
#include "PageSettings.h"

void DrawCoverPage(Canvas &canvas, bool IsPreview, double PageWidth, double TopMargin,
                   double LeftMargin, double RightMargin, int DpiX, int DpiY,
                   const QStringList &strings, const PageSettings &settings)
{
    try {
        const double mm = MMToInch;
        const double R = PageWidth - RightMargin;

        // The title band starts 10 mm below the top margin plus CovOffsetBottomSpace, is 18 mm
        // high and is centred between the left margin and R.
        const double titleTop = TopMargin + (settings.CovOffsetBottomSpace + 10) * mm;
        SetFont(canvas, QStringLiteral("黑体"), FontStyle::Regular, 20, IsPreview, DpiX, DpiY);
        DrawText(canvas, QStringLiteral("房屋安全鉴定报告"), AlignCenter, LeftMargin, titleTop, R,
                 titleTop + 18 * mm, DpiX, DpiY);

        double y = TopMargin + (settings.CovOffsetBottomSpace + 68) * mm;
        const double X = LeftMargin + (50 + settings.CovOffsetRightSpace) * mm;
        // The appraiser, assessor and authorised person show their value only when their switch is
        // 1; otherwise the label is drawn with an empty value.
        auto selected = [&](int index, int switchValue) {
            return switchValue == 1 ? strings.value(index) : QString();
        };
        const QString lines[7][2] = {
            {QStringLiteral("委托单位/个人："), strings.value(0)},
            {QStringLiteral("房屋地址："), strings.value(1)},
            {QStringLiteral("鉴定人："), selected(2, settings.CovPrnSelAppraisor)},
            {QStringLiteral("审核人："), selected(3, settings.CovPrnSelAssessor)},
            {QStringLiteral("负责人："), selected(4, settings.CovPrnSelAuthorizedMan)},
            {QStringLiteral("鉴定单位："), strings.value(5)},
            {QStringLiteral("鉴定日期："), strings.value(6)},
        };
        for (const auto &line : lines) {
            // Each row starts CovRowSpace mm below the previous row's bottom: with 3 mm space and
            // an 8 mm step, the rows start 3, 14 and 25 mm below y.
            const double top = y + settings.CovRowSpace * mm;
            const double bottom = top + CoverRowStep * mm;
            y = bottom;
            SetFont(canvas, QStringLiteral("Times New Roman"), FontStyle::Regular, 15, IsPreview,
                    DpiX, DpiY);
            DrawText(canvas, line[0], AlignLeft, X, top, R, bottom, DpiX, DpiY);
            // With left alignment DrawText places the value at X + 37 mm and uses the right bound
            // only to centre vertically, not to clip.
            DrawText(canvas, line[1], AlignLeft, X + 37 * mm, top, R + 40 * mm, bottom, DpiX, DpiY);
        }
    } catch (...) {
        rethrowDrawing(QStringLiteral("打印封面错误!"));
    }
}
