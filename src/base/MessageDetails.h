#pragma once

#include <QString>

// A message's technical detail (a check's output, in the engine's words) after its Chinese text:
// the message box shows it in its 详细信息 part, behind a button, and the text above stays
// Chinese.
namespace messagedetails {

inline QString mark()
{
    return QStringLiteral("\n\n详细信息：\n");
}

inline QString withDetails(const QString &text, const QString &details)
{
    return text + mark() + details;
}

} // namespace messagedetails
