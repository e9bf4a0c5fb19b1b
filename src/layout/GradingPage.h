#pragma once

#include "Canvas.h"
#include "GradingSheet.h"

#include <QList>
#include <QStringList>

struct PageSettings;

// The pages "房屋危险性鉴定计算表" that follow the report form of a report graded by the 2016
// method: ruled rows of texts, as many pages as the rows need.

// The sheet laid out on the paper of `settings`, a list of strings per page as its page file
// holds them: the page's title, the report's file number, its page line ("第 3 页 共 4 页"),
// then its rows. The pages are numbered from firstPage; the page line counts every page of the
// report (firstPage - 1 pages before the sheet, pagesAfter after it). Texts are wrapped by their
// width in the fonts they print in, measured once here, so every printer, the preview and the PDF
// break the lines and the pages alike.
QList<QStringList> gradingPages(const GradingSheet &sheet, const PageSettings &settings,
                                const QString &fileNo, int firstPage, int pagesAfter = 0);

// Draws a page of the sheet (its strings as gradingPages made them) from the top margin and the
// left margin (inches) of the page, on the width and height the margins of `settings` leave.
// Failures of the canvas outside the primitives propagate to the caller.
void DrawGradingPage(Canvas &canvas, bool IsPreview, double TopMargin, double LeftMargin, int DpiX,
                     int DpiY, const QStringList &strings, const PageSettings &settings);
