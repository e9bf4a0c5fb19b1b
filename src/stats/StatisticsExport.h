#pragma once

#include "ReportStatistics.h"

#include <QSize>
#include <QString>

class Canvas;
class QWidget;

// The statistics on paper and in a workbook: one page, one sheet per grouping.

// What the figures cover, in words: "全部日期" or "2024-01-01 至 2024-12-31", and whether they
// are a query's.
QString scopeText(const stats::Scope &scope);

// The workbook (.xlsx): a sheet per grouping with its headings, the groups and the total;
// counts and areas as numbers. Whole or not at all; throws AppError with the reason.
void writeStatisticsWorkbook(const QString &path, const stats::Figures &figures,
                             const QString &scope);

// One grouping's page: title, what it covers, the table and a bar chart of the counts. The
// canvas is `page` units large, DpiX/DpiY units an inch.
void drawStatisticsPage(Canvas &canvas, int DpiX, int DpiY, QSize page,
                        const stats::Figures &figures, stats::Grouping grouping,
                        const QString &title, const QString &scope);

// The commands of the statistics window: each asks where (or on which printer), then writes or
// prints every grouping, and tells a failure itself.
void exportStatisticsWorkbook(QWidget *parent, const stats::Figures &figures,
                              const stats::Scope &scope);
void exportStatisticsPdf(const stats::Figures &figures, const stats::Scope &scope,
                         const QString &title);
void printStatistics(const stats::Figures &figures, const stats::Scope &scope,
                     const QString &title);
