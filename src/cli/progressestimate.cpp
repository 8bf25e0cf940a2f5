/*
 * Estimates how long a transfer has left by scaling the elapsed time by the lines still to send
 * over the lines sent since the estimate last restarted. Also formats a lines-and-percent line.
 */
#include "progressestimate.h"

#include <algorithm>

namespace molvex {

namespace {

QString minutesAndSeconds(qint64 seconds)
{
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

bool ProgressEstimate::update(int value)
{
    const bool restarted = !m_clock.isValid() || value < m_value;
    if (restarted) {
        m_clock.start();
        m_firstValue = value;
    }
    m_value = value;
    return restarted;
}

QString ProgressEstimate::timeLeft(int maximum) const
{
    const int shown = std::clamp(m_value, 0, maximum);
    const int done = shown - m_firstValue;
    const qint64 elapsed = elapsedMs();
    if (done <= 0 || elapsed <= 0)
        return QString();
    // Example: a base of 100 and 300 shown of 1100 after 20000 ms gives 800 * 20000 / 200 = 80000
    // ms. That rounds up to 80 s and shows as "1:20 left".
    const qint64 leftMs = qint64(maximum - shown) * elapsed / done;
    return QStringLiteral("%1 left").arg(minutesAndSeconds((leftMs + 999) / 1000));
}

QString linesAndPercent(int value, int maximum)
{
    const int shown = std::clamp(value, 0, maximum);
    return QStringLiteral("%1/%2 lines %3%").arg(shown).arg(maximum).arg(qint64(shown) * 100 / maximum, 3);
}

} // namespace molvex
