#pragma once

#include "Assessment2016.h"
#include "GradingSheet.h"
#include "ReportGrading.h"

#include <QHash>
#include <QString>

#include <optional>

// The page "房屋危险性鉴定计算表" of a report graded by the 2016 method, in texts: the ground
// stage, the layer table with the carried members counted in (or the direct method), the result and
// the dangerous members, the carried ones among them. clauseTexts gives the text of a clause number
// for the ground's signs; a number without a text prints alone.
GradingSheet gradingSheetOf(const grading2016::Assessment &a, const grading2016::Evaluation &e,
                            const QHash<QString, QString> &clauseTexts = {});

// The sheet of a report as it is stored: none for a report graded by the 1999 method. areaSum is
// the report's building area (合计) for the direct method. Throws AppError when the stored data
// is damaged.
std::optional<GradingSheet> gradingSheetOfStored(const reportgrading::Grading &grading,
                                                 const QString &areaSum,
                                                 const QHash<QString, QString> &clauseTexts = {});
