/*
 * Turns the set text of a download request into system numbers. parseDownloadSet cuts the text at
 * commas and each item at its first dash. It reads every piece with readSetNumber, which takes a
 * sign, a base prefix and then digits through hexValue. Each number is range-checked before
 * anything is appended.
 */
#include "downloadset.h"

#include <limits>

namespace molvex {

namespace {

// Returns -1 for a character that is no hex digit; readSetNumber also stops at a digit at or above
// its base, so "12a" reads 12.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

int readSetNumber(QStringView text)
{
    constexpr qint64 kCap = std::numeric_limits<int>::max();
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < n && (text[i] == QLatin1Char('$') || text[i] == QLatin1Char('x') || text[i] == QLatin1Char('X'))) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == QLatin1Char('0') && (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    qint64 value = 0;
    for (; i < n; ++i) {
        const int digit = hexValue(text[i]);
        if (digit < 0 || digit >= base)
            break;
        // value stays at most INT_MAX and base at most 16, so value * base + digit fits qint64
        // before the cap.
        value = std::min(value * base + digit, kCap);
    }
    return int(negative ? -value : value);
}

bool parseDownloadSet(QStringView text, QList<int> &numbers)
{
    numbers.clear();
    bool good = true;
    QStringView rest = text;
    qsizetype comma = -1;
    do {
        comma = rest.indexOf(QLatin1Char(','));
        const QStringView item = comma < 0 ? rest : rest.first(comma);
        const qsizetype dash = item.indexOf(QLatin1Char('-'));
        if (dash >= 0) {
            // The low piece keeps its dash, where reading stops. "4-7" gives low 4 and high 7 and
            // appends 4, 5, 6, 7. "-3" gives low 0 (a sign, no digits), which refuses the set.
            const int low = readSetNumber(item.first(dash + 1));
            const int high = readSetNumber(item.sliced(dash + 1));
            if (high >= low) {
                // Checked before appending, so a range such as 1-$7FFFFFFF cannot run away.
                if (low < 1 || high > kMaxSysNr)
                    good = false;
                else
                    for (int k = low; k <= high; ++k)
                        numbers.append(k);
            }
        } else {
            const int number = readSetNumber(item);
            if (number < 1 || number > kMaxSysNr)
                good = false;
            else
                numbers.append(number);
        }
        if (comma >= 0)
            rest = rest.sliced(comma + 1);
    } while (good && comma >= 0);
    return good;
}

} // namespace molvex
