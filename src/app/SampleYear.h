#pragma once

#include <QString>

// The sample year a first start opens: a dozen varied reports with their calculation tables,
// made by the program itself, so that a newcomer sees a report, its table and its printed form
// at once instead of an empty window.
namespace sampleyear {

// Its name in the Data folder.
QString fileName();

// Writes the sample year to `path` (which must not exist), whole or not at all: it is made in
// the program's Temp folder and renamed into place. Throws AppError with the reason.
void write(const QString &path, const QString &tempFolder);

// At a first start (no database opened before, none in Data): the sample year's path, made now;
// empty when this is no first start.
QString makeAtFirstStart(const QString &appDir);

} // namespace sampleyear
