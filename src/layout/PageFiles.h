#pragma once

#include "Canvas.h"
#include "PageSettings.h"
#include "ReportEntries.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

// The page files of a report, AppDir/Temp/1.Tmp (cover), 2.Tmp (report form) and, for a
// report graded by the 2016 method, 3.Tmp on (the pages "房屋危险性鉴定计算表"), then for a
// report with photos the pages "附：现场照片": little-endian, magic 55 AA, the page kind
// (int32), for the cover CoverRowStep (int32), for a sheet or photo page the number of its
// strings (int32), then the page's strings, each an int32 byte count and that many GBK bytes
// (at most 3000). A photo page holds its photos' texts; their images stay in the entries.

constexpr quint16 PageFileMagic = 0xAA55;
constexpr int CoverPageKind = 1;
constexpr int FormPageKind = 3;
constexpr int GradingPageKind = 4;
constexpr int PhotoPageKind = 6;
constexpr int CoverRowStep = 9; // mm, height of a cover line's band
constexpr int PageFileStringLimit = 3000;
constexpr int CoverStringCount = 7;
constexpr int FormStringCount = 25;
constexpr int GradingStringLimit = 4000; // strings of a sheet page, far above what paper holds
constexpr int PhotoStringLimit = 64;     // strings of a photo page: 4 + 5 for each of 4 photos

// AppDir/Temp/<n>.Tmp
QString pageFilePath(int n);

// The strings of each page, in file order, taken from a report window's entries.
QStringList coverStrings(const ReportEntries &entries);
QStringList formStrings(const ReportEntries &entries);

// The bytes of a page file; a string longer than the limit is cut at 3000 bytes without
// splitting a character, since the form cannot show more.
QByteArray encodePageFile(int kind, const QStringList &strings);

// A page as its file holds it: its kind and its strings, cut and converted as the file does.
struct PageContent
{
    int kind = 0;
    QStringList strings;
};
// The page without writing its file (coverStrings or formStrings for the strings).
PageContent pageContentOf(int kind, const QStringList &strings);

// Every page of a report in print order: the cover, the form and, when the report has them, the
// pages of its grading sheet laid out on the paper of `settings` and those of its photos.
QList<PageContent> reportPages(const ReportEntries &entries, const PageSettings &settings);

// Snapshots a report's entries into its page files and returns the number of pages: 2, the
// grading sheet's pages laid out on the paper of `settings` when the report has one, and the
// pages of its photos. Throws
// AppError when the Temp folder cannot be made or a file cannot be written.
int WritePageFiles(const ReportEntries &entries, const PageSettings &settings);
// The same on the initial page settings.
int WritePageFiles(const ReportEntries &entries);

// Draws one page from its file: clears the page (in the preview the area previewArea, in
// pixels), then draws the cover, the report form, a page of the grading sheet or of the photos
// and, when the
// option asks for it, the software line. Lengths in mm; DpiX/DpiY as the canvas is set up. The
// report's page settings and its entries as they are now give what the file does not hold. A
// failure throws DrawError ("文件格式不对...", "预览或打印错误!" and why); the caller tells it.
void DrawPageFile(Canvas &canvas, bool IsPreview, double PageWidth, double PageHeight,
                  double LeftMargin, double TopMargin, double RightMargin, double FooterMargin,
                  int DpiX, int DpiY, const QString &fileName, const PageSettings &settings,
                  const ReportEntries &entries, const QSize &previewArea = QSize());

// DrawPageFile for a page held in memory: the same drawing, on the printer's clearing.
void DrawPageContent(Canvas &canvas, bool IsPreview, double PageWidth, double PageHeight,
                     double LeftMargin, double TopMargin, double RightMargin, double FooterMargin,
                     int DpiX, int DpiY, const PageContent &content, const PageSettings &settings,
                     const ReportEntries &entries);

// The product-title line at the bottom right of a page; lengths in inches.
void DrawSoftwareLine(Canvas &canvas, bool IsPreview, double PageWidth, double PageHeight,
                      double RightMargin, double FooterMargin, int DpiX, int DpiY);
