#pragma once

#include <QElapsedTimer>
#include <QString>

namespace molvex {

// The time left of a file transfer, from the lines sent since it started. A value below
// the last one starts a new transfer (the next unit of a set).
class ProgressEstimate {
public:
    // Takes the lines sent so far; true when this starts a new transfer.
    bool update(int value);
    int value() const { return m_value; }
    qint64 elapsedMs() const { return m_clock.isValid() ? m_clock.elapsed() : 0; }
    // "0:42 left"; empty until a line has gone since the transfer started.
    QString timeLeft(int maximum) const;

private:
    QElapsedTimer m_clock;
    int m_value = -1;
    int m_firstValue = -1;
};

// "120/2000 lines   6%", the value held to 0..maximum (maximum above 0).
QString linesAndPercent(int value, int maximum);

} // namespace molvex
