#pragma once

#include <QByteArray>
#include <QString>

// Mends the text layer of a PDF written by Qt: characters drawn with a glyph that a CJK font
// shares between an ideograph and a radical are named by the ideograph again, so that the
// text is found when searched or copied. The file keeps its length. Returns the number of
// codes mended.
int fixPdfTextLayer(QByteArray &pdf);
// The same on a file; false when it could not be read or written.
bool fixPdfTextLayer(const QString &path);
