/*
 * Registers substitute families so the Windows names used by the page routines resolve to
 * installed Noto CJK or Liberation fonts, serif first for the Song names and sans first for the
 * Hei names, then makes Chinese (China) the default locale.
 */
#include "Fonts.h"

#include <QFont>
#include <QLocale>

QStringList cjkFallbackFamilies()
{
    return {QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC")};
}

void installFontSubstitutions()
{
    const QString serifSc = QStringLiteral("Noto Serif CJK SC");
    const QString sansSc = QStringLiteral("Noto Sans CJK SC");
    // Each list is tried in order when the named family is not installed.
    QFont::insertSubstitutions(QStringLiteral("宋体"), {serifSc, sansSc});
    QFont::insertSubstitutions(QStringLiteral("SimSun"), {serifSc, sansSc});
    QFont::insertSubstitutions(QStringLiteral("黑体"), {sansSc, serifSc});
    QFont::insertSubstitutions(QStringLiteral("SimHei"), {sansSc, serifSc});
    QFont::insertSubstitutions(QStringLiteral("Times New Roman"),
                               {QStringLiteral("Liberation Serif"), serifSc});
    // Without a Chinese locale, fallback for Han characters picks Japanese glyph shapes.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
}
