#pragma once

#include "Canvas.h"
#include "ReportEntries.h"

#include <QImage>
#include <QList>
#include <QStringList>

struct PageSettings;

// The appendix "附：现场照片" after the report form and the grading sheet: two photos a page one
// above the other, or four in two rows of two, each fitted into its cell and turned as the
// report keeps it, with its number and caption, the member it shows and the date it was taken.

// The photos a page holds: 4 when asked for, 2 for anything else.
int photosPerPageOf(const ReportEntries &entries);
// Pages the appendix takes; 0 for a report without photos.
int photoPageCount(const ReportEntries &entries);

// The appendix as its page files hold it, a list of strings per page: the heading, the file
// number, the page line ("第 5 页 共 6 页", pages numbered from firstPage out of lastPage), the
// photos per page, then five strings per photo: which photo of the entries it is (position and
// a check of its bytes), "照片1  东墙裂缝", "构件：…" or empty, "拍摄日期：…" or empty, and the
// quarter turns. The image bytes stay in the entries.
QList<QStringList> photoPages(const ReportEntries &entries, int firstPage, int lastPage);

// Draws a page of the appendix from the top and left margins (inches) on the room the margins
// of `settings` leave, each image from `entries` at no more than 300 dpi at its printed size
// (the target's own resolution when that is lower). An image that cannot be read, or is no
// longer the one the page was made with, is a framed cell saying "（照片无法读取）".
void DrawPhotoPage(Canvas &canvas, bool IsPreview, double TopMargin, double LeftMargin, int DpiX,
                   int DpiY, const QStringList &strings, const PageSettings &settings,
                   const ReportEntries &entries);

// The size of a photo's stored image as its header says; empty when it is no image.
QSize storedPhotoSize(const QByteArray &bytes);
// A photo's stored bytes decoded and turned clockwise by quarterTurns, scaled smoothly to fit
// within `most` (after the turn) when it is larger, its aspect kept; null when they are no image
// (damaged, cut short, or too large to decode).
QImage decodePrintedPhoto(const QByteArray &bytes, int quarterTurns, const QSize &most = QSize());
