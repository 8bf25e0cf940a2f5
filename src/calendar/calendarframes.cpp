/*
 * Turns the texts typed on the calendar page into frame fields and frames: setpoint values,
 * setpoint and schedule frames, and the clock frame. It also checks the system number, delay and
 * single-period boxes. The parsing helpers return nullopt rather than guess. singlePeriod checks
 * its fields in a fixed order, so the first bad field gives the error. Setpoint and schedule
 * frames are built by buildTextFrame. The clock frame is assembled here and gets its check sum
 * from addTextChecksum.
 */
#include "calendarframes.h"

#include "link/frames.h"
#include "unit/unitprotocol.h"

#include <QRegularExpression>

namespace molvex {

namespace {

constexpr int kValueWidth = kValueLength;
constexpr qint64 kLongestDelayMs = 86'400'000;

QByteArray latin1Left(const QString &text, int width)
{
    return text.left(width).toLatin1();
}

// A decimal integer with blanks around it, as a 64-bit number (nullopt: not one).
std::optional<qint64> decimal(const QString &text)
{
    // At most 18 digits, so toLongLong cannot overflow. A sign is accepted, so "-5" passes here
    // and is refused later by a range check.
    static const QRegularExpression kNumber(QStringLiteral("^[+-]?[0-9]{1,18}$"));
    const QString trimmed = text.trimmed();
    if (!kNumber.match(trimmed).hasMatch())
        return std::nullopt;
    return trimmed.toLongLong();
}

// A one-digit field ("1".."max") with blanks around it.
std::optional<QString> digitField(const QString &text, int highest)
{
    const QString trimmed = text.trimmed();
    // A character comparison: with highest 7, only "1" to "7" pass. "01", "0" and "8" all fail.
    if (trimmed.size() != 1 || trimmed[0] < QLatin1Char('1') || trimmed[0] > QLatin1Char('0' + highest))
        return std::nullopt;
    return trimmed;
}

QString paddedHour(const QString &text)
{
    // Cut to two characters (truncate is true): "7" gives " 7" and "123" gives "12".
    return text.rightJustified(2, QLatin1Char(' '), true);
}

QString paddedMinute(const QString &text)
{
    // "5" gives "5 ", and a longer text is cut to its first two characters.
    return text.leftJustified(2, QLatin1Char(' '), true);
}

} // namespace

QByteArray setpointValue(const QString &text)
{
    // A blank text gives six blanks rather than "000000", which keeps "no setpoint" apart from a
    // zero value.
    if (text.trimmed().isEmpty())
        return QByteArray(kValueWidth, ' ');
    QString value = text;
    value.remove(QLatin1Char(','));
    // Commas are removed before padding, and truncation keeps the first six characters: "1234567"
    // gives "123456".
    return value.rightJustified(kValueWidth, QLatin1Char('0'), true).toLatin1();
}

QByteArray setpointFrame(const QString &sysNr, const QString &resource, const QByteArray &value, bool day)
{
    // The day flag comes directly before the value. The value is cut to six characters, but a
    // shorter value makes a shorter frame.
    return buildTextFrame('L', latin1Left(sysNr, 2), latin1Left(resource, 2),
                          QByteArray(day ? "1" : "0") + value.left(kValueWidth));
}

QByteArray scheduleFrame(const SchedulePeriod &period)
{
    const QByteArray times = latin1Left(period.from.hour, 2) + latin1Left(period.from.minute, 2) +
                             latin1Left(period.to.hour, 2) + latin1Left(period.to.minute, 2);
    return buildTextFrame('K', latin1Left(period.sysNr, 2), latin1Left(period.resource, 2),
                          latin1Left(period.day, 1) + latin1Left(period.period, 1) + times);
}

QByteArray clockFrame(const QDate &date, const QTime &time)
{
    Q_ASSERT(date.isValid() && time.isValid());
    // (year % 100 + 100) % 100 keeps the two-digit year non-negative: 2024 gives 24, and year -5
    // gives 95.
    const QByteArray digits = QString::asprintf("%02d%02d%02d%02d%02d", date.day(), date.month(),
                                                (date.year() % 100 + 100) % 100, time.hour(), time.minute())
                                  .toLatin1();
    // The four characters after "sU" stand where the header places the check sum, and
    // addTextChecksum then fills them.
    QByteArray frame = "sU1234" + digits + kToPc + 'e';
    addTextChecksum(frame);
    return frame;
}

std::optional<QByteArray> calendarBoxCode(const QString &boxText)
{
    // "cc" is returned as it is, before any number check.
    if (boxText == QLatin1String(kAnyUnit))
        return kAnyUnit;
    // Only a text that is not a decimal number is tried as a code. So "05" takes the decimal path
    // below and comes back through sysNrCode(5).
    if (!decimal(boxText)) {
        if (const auto code = systemNumberCode(boxText)) // "A3" goes as it is
            return *code;
    }
    // A text that is neither a code nor a decimal number counts as 0, the same as a typed 0, and
    // so gives "00".
    const qint64 number = decimal(boxText).value_or(0);
    if (number == 0)
        return QByteArray("00");
    // Negative numbers and numbers above kHighestSysNr are refused: -5 and 360 both give nullopt.
    if (number < 0 || number > kHighestSysNr)
        return std::nullopt;
    return sysNrCode(int(number));
}

std::optional<int> delayMilliseconds(const QString &boxText)
{
    if (boxText.trimmed().isEmpty())
        return 0;
    static const QRegularExpression kDigits(QStringLiteral("^[0-9]{1,9}$"));
    const QString trimmed = boxText.trimmed();
    // Nine digits at most, so toLongLong cannot overflow, and the one-day limit keeps the value
    // inside int. 86400000 passes; 86400001 fails.
    if (!kDigits.match(trimmed).hasMatch() || trimmed.toLongLong() > kLongestDelayMs)
        return std::nullopt;
    return trimmed.toInt();
}

std::optional<SchedulePeriod> singlePeriod(const SinglePeriodInput &input, QString *error)
{
    // fail writes the reason only when error is given, so callers may pass nullptr.
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    const auto sysNr = calendarBoxCode(input.sysNr);
    // "00" counts as no system number here, so the single-period panel never asks the unit for
    // one.
    if (!sysNr || *sysNr == "00")
        return fail(QStringLiteral("Unable to get Sys nr"));
    const auto number = decimal(input.resource);
    // The resource must be a decimal number and one of the ten: " 9 " gives index 1, while "14"
    // and "x" fail.
    const auto index = number ? calendarResourceIndex(int(*number)) : std::nullopt;
    if (!index)
        return fail(QStringLiteral("Res nr \"%1\" is not one of 8 to 13 and 17 to 20: nothing sent").arg(input.resource));
    const auto day = digitField(input.day, kDays);
    if (!day)
        return fail(QStringLiteral("Day \"%1\" is not one of 1 to 7: nothing sent").arg(input.day));
    const auto period = digitField(input.period, kPeriods);
    if (!period)
        return fail(QStringLiteral("Schedule \"%1\" is not one of 1 to 4: nothing sent").arg(input.period));
    SchedulePeriod result;
    result.sysNr = QString::fromLatin1(*sysNr);
    // The resource is rebuilt from its index, so it is always two digits: "8" gives "08".
    result.resource = calendarResourceNumber(*index);
    result.day = *day;
    result.period = *period;
    result.from.hour = paddedHour(input.fromHour);
    result.from.minute = paddedMinute(input.fromMinute);
    result.to.hour = paddedHour(input.toHour);
    result.to.minute = paddedMinute(input.toMinute);
    return result;
}

} // namespace molvex
