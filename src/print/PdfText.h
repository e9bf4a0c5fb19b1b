#pragma once

#include <QByteArray>
#include <QString>

// Mends the text layer of a PDF written by Qt: characters drawn with a glyph that a CJK font
// shares between an ideograph and a radical (or a common character or mark and a rare one) are
// named by the character a Chinese text means again, so that the text is found when searched
// or copied. The file keeps its length. Returns the number of
// codes mended.
int fixPdfTextLayer(QByteArray &pdf);

// Empty when a PDF is whole: it ends with %%EOF after its trailer, its cross-reference table is
// where the trailer says, and every object listed there begins where the table says (so no part
// of the file is missing). Otherwise what is wrong.
QString pdfDefect(const QByteArray &pdf);
