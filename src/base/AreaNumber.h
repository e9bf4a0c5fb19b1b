#pragma once

#include <QString>

#include <cmath>
#include <optional>

// Floor areas as numbers: what a user may type, and what a stored value that is no finite
// number becomes in every output (never "inf" or "nan").
namespace areanumber {

// The largest area, in square metres, a user may type: more than the earth's surface, and small
// enough that no sum of a year's areas leaves the range of a double.
constexpr double TypedLimit = 1e15;

// What an output shows in place of an area that is no finite number, or of a sum that cannot be
// formed.
inline QString errorText()
{
    return QStringLiteral("数值有误");
}

// Why a typed number is refused, with the range allowed.
inline QString typedRange()
{
    return QStringLiteral("面积只能是 -1E15 到 1E15 之间的数（平方米）。");
}

// The number a text is (blanks around it allowed), finite or not; none when it is no number.
inline std::optional<double> parse(const QString &text)
{
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    // Qt reads "inf" and "nan" as numbers, and a number too large as infinity but not ok.
    if (ok || std::isinf(d)) return d;
    return std::nullopt;
}

// An area or a sum of areas with two decimals, or the error for one that is no finite number.
inline QString fixedText(double v)
{
    return std::isfinite(v) ? QString::number(v, 'f', 2) : errorText();
}

inline bool typedAllowed(double v)
{
    return std::isfinite(v) && std::fabs(v) <= TypedLimit;
}

} // namespace areanumber
