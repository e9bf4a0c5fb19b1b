/*
 * Formats dates with a small pattern language, parses typed dates in either year-first or
 * month/day/year order, and gives the fixed text used for storage. format walks the pattern from
 * left to right: quoted text is copied as it stands, runs of y, m or d in either case become the
 * year, month or day, and any other character passes through. parse matches a single regular
 * expression, then picks the field order from the digit counts. Two-digit years are completed
 * against a given current year by completeYear, and impossible dates or times are rejected.
 */
#include "DateText.h"

#include <QRegularExpression>

namespace datetext {

// Quotes mark literal text in these patterns. A single m or d prints without padding and a double
// one pads to two digits, so month 3 and day 5 give 3 and 5 in ChineseDate but 03 and 05 in
// ChineseDatePadded.
const QString ChineseDate = QStringLiteral("yyyy\"年\"m\"月\"d\"日\"");
const QString ChineseDatePadded = QStringLiteral("yyyy\"年\"mm\"月\"dd\"日\"");
const QString ShortDate = QStringLiteral("yyyy-mm-dd");
const QString UsDate = QStringLiteral("mm\"/\"dd\"/\"yyyy");
const QString DottedDate = QStringLiteral("yyyy.mm.dd");

QString format(const QDate &date, const QString &pattern)
{
    QString out;
    int i = 0;
    const int n = pattern.size();
    // Counts how many characters from i on equal c, ignoring case. The caller then advances i by
    // that count, so "yyyy" is used up as one token.
    auto run = [&](QChar c) {
        int k = i;
        while (k < n && pattern.at(k).toLower() == c)
            ++k;
        return k - i;
    };
    while (i < n) {
        const QChar c = pattern.at(i);
        // An unclosed quote copies the rest of the pattern as literal text: end becomes n and i
        // becomes n + 1, which ends the loop.
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const int close = pattern.indexOf(c, i + 1);
            const int end = close < 0 ? n : close;
            out += pattern.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        const QChar lc = c.toLower();
        if (lc == QLatin1Char('y')) {
            const int len = run(lc);
            // Three or more y give a four-digit, zero-padded year. One or two give the last two
            // digits, so year 2007 with "yy" prints 07.
            out += len >= 3 ? QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'))
                            : QStringLiteral("%1").arg(date.year() % 100, 2, 10, QLatin1Char('0'));
            i += len;
        } else if (lc == QLatin1Char('m') || lc == QLatin1Char('d')) {
            const int len = run(lc);
            // In this pattern language m always means the month, never minutes.
            const int v = lc == QLatin1Char('m') ? date.month() : date.day();
            out += len >= 2 ? QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'))
                            : QString::number(v);
            i += len;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

int completeYear(int year, int currentYear)
{
    // Two-digit years land in a 100-year window that starts 70 years before currentYear. With
    // currentYear 2000 the base is 1930: year 25 gives 1925, which is below the base, so it
    // becomes 2025, while 45 stays 1945. Negative years and years of three or more digits are
    // returned unchanged.
    if (year >= 100 || year < 0) return year;
    const int base = currentYear - 70;
    int y = year + (base / 100) * 100;
    if (y < base) y += 100;
    return y;
}

std::optional<QDateTime> parse(const QString &text, int currentYear)
{
    // Three numbers are separated by -, /, . or the Chinese year and month signs, with an optional
    // trailing day sign. An optional time follows after blanks or T, as hours:minutes with
    // optional seconds; any fraction of a second is matched but dropped.
    static const QRegularExpression re(
        QStringLiteral("^\\s*(\\d{1,4})\\s*[-/.年]\\s*(\\d{1,2})\\s*[-/.月]\\s*(\\d{1,4})\\s*日?"
                       "(?:[\\sT]+(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2})(?:\\.\\d+)?)?)?\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const QString a = m.captured(1), b = m.captured(2), c = m.captured(3);
    int year, month, day;
    // A third group of three or four digits after a short first group means month/day/year, so
    // "3/5/2024" gives month 3, day 5. A short third group means year first, so "3/5/24" is read
    // as year 3 completed, month 5, day 24. Long first and third groups together are rejected.
    if (c.size() >= 3 && a.size() <= 2) { // month/day/year
        month = a.toInt();
        day = b.toInt();
        year = c.toInt();
    } else if (c.size() <= 2) {
        year = a.size() <= 2 ? completeYear(a.toInt(), currentYear) : a.toInt();
        month = b.toInt();
        day = c.toInt();
    } else {
        return std::nullopt;
    }
    const QDate date(year, month, day);
    // QDate rejects values such as month 13 or day 30 of February, and QTime below rejects hour 24
    // or minute 60. Both lead to nullopt, never to an adjusted value.
    if (!date.isValid()) return std::nullopt;
    QTime time(0, 0);
    if (m.hasCaptured(4)) {
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(),
                     m.hasCaptured(6) ? m.captured(6).toInt() : 0);
        if (!time.isValid()) return std::nullopt;
    }
    return QDateTime(date, time);
}

QString toStorage(const QDateTime &dt)
{
    // This uses Qt's own format syntax, where MM is the month and mm the minutes, unlike the
    // pattern language of format above.
    return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace datetext
